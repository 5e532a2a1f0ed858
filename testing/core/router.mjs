// A small method-and-path router for the core stand-in. Patterns are literal
// segments and ":name" captures ("/v1/device/:id/status"); captured segments
// are percent-decoded because the page percent-encodes robot and badge ids.

function splitPath(path) {
  return path.split("/").slice(1);
}

function compile(pattern) {
  if (!pattern.startsWith("/")) throw new Error(`route pattern must start with "/": ${pattern}`);
  return splitPath(pattern).map((segment) =>
    segment.startsWith(":") ? { param: segment.slice(1) } : { literal: segment },
  );
}

function matchSegments(compiled, segments) {
  if (compiled.length !== segments.length) return null;
  const params = {};
  for (let i = 0; i < compiled.length; i += 1) {
    const part = compiled[i];
    const segment = segments[i];
    if (part.literal !== undefined) {
      if (part.literal !== segment) return null;
      continue;
    }
    if (segment === "") return null;
    try {
      params[part.param] = decodeURIComponent(segment);
    } catch {
      // A broken escape names no resource; the caller answers 404.
      return null;
    }
  }
  return params;
}

export function createRouter() {
  const routes = [];

  const add = (method, pattern, handler) => {
    routes.push({ method, segments: compile(pattern), handler });
  };

  return {
    add,
    get: (pattern, handler) => add("GET", pattern, handler),
    post: (pattern, handler) => add("POST", pattern, handler),
    put: (pattern, handler) => add("PUT", pattern, handler),

    /**
     * The route for `method` and `path`: `{ handler, params }` when one
     * matches, `{ allowed }` (the methods the path does answer) when only the
     * method is wrong, else null.
     */
    match(method, path) {
      const segments = splitPath(path);
      const allowed = [];
      for (const route of routes) {
        const params = matchSegments(route.segments, segments);
        if (!params) continue;
        if (route.method === method) return { handler: route.handler, params };
        allowed.push(route.method);
      }
      return allowed.length > 0 ? { allowed } : null;
    },
  };
}
