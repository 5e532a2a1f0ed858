/**
 * Whether `patch` would change `state`: some field it carries differs from
 * the one held. Fields are equal as `Object.is` finds them, lists when they
 * hold the same items in the same order. The page's state holders publish
 * only a change, so a peer that repeats itself re-renders nothing.
 */
export function patchChanges<T extends object>(state: T, patch: Partial<T>): boolean {
  return (Object.keys(patch) as (keyof T)[]).some((key) => !sameValue(patch[key], state[key]));
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
  return a.every((item, index) => Object.is(item, b[index]));
}
