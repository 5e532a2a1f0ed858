// A stand-in for the native shell's side of the page bridge. It writes the
// event names and JSON by hand rather than importing them from the bridge, so
// a bridge that drifts from the wire format fails its tests.

export interface SentRequest {
  id: number;
  cmd: string;
  args: Record<string, unknown>;
}

type Answer = { ok: true; value: unknown } | { ok: false; error: string };

export interface FakeShell {
  /** Every request the page has sent, in order. */
  readonly requests: SentRequest[];
  /** Answers each request as it arrives, during the page's dispatch. */
  answerWith(answer: (request: SentRequest) => Answer | undefined): void;
  resolve(id: number, value: unknown): void;
  reject(id: number, error: string): void;
  /** Dispatches a reply event with exactly this detail, well-formed or not. */
  replyRaw(detail: unknown): void;
  emit(event: string, payload: unknown): void;
  emitRaw(detail: unknown): void;
  /** Dispatches received media with exactly this detail, as the web process does. */
  emitMedia(detail: unknown): void;
  uninstall(): void;
}

export function installFakeShell(): FakeShell {
  const requests: SentRequest[] = [];
  let answer: ((request: SentRequest) => Answer | undefined) | null = null;

  const replyRaw = (detail: unknown) =>
    document.dispatchEvent(new CustomEvent("quorvane:reply", { detail }));
  const emitRaw = (detail: unknown) =>
    document.dispatchEvent(new CustomEvent("quorvane:event", { detail }));

  const onInvoke = (event: Event) => {
    const detail: unknown = (event as CustomEvent<unknown>).detail;
    if (typeof detail !== "string") throw new Error("invoke detail must be a JSON string");
    const request = JSON.parse(detail) as SentRequest;
    requests.push(request);
    const reply = answer?.(request);
    if (reply !== undefined) replyRaw(JSON.stringify({ id: request.id, ...reply }));
  };

  Object.defineProperty(window, "__QUORVANE_SHELL__", {
    value: Object.freeze({}),
    configurable: true,
  });
  document.addEventListener("quorvane:invoke", onInvoke);

  return {
    requests,
    answerWith: (fn) => {
      answer = fn;
    },
    resolve: (id, value) => replyRaw(JSON.stringify({ id, ok: true, value })),
    reject: (id, error) => replyRaw(JSON.stringify({ id, ok: false, error })),
    replyRaw,
    emit: (event, payload) => emitRaw(JSON.stringify({ event, payload })),
    emitRaw,
    emitMedia: (detail) => document.dispatchEvent(new CustomEvent("quorvane:media", { detail })),
    uninstall: () => {
      document.removeEventListener("quorvane:invoke", onInvoke);
      Reflect.deleteProperty(window, "__QUORVANE_SHELL__");
    },
  };
}

/** Lets every queued promise reaction run. */
export function flush(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Reports whether a promise has settled yet, without waiting for it. */
export function track(promise: Promise<unknown>): { settled: () => boolean } {
  let settled = false;
  promise.then(
    () => (settled = true),
    () => (settled = true),
  );
  return { settled: () => settled };
}
