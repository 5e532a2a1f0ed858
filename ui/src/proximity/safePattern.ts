// Matching of device-supplied patterns without backtracking. A device names
// the pattern an input must match; the page's own regular-expression engine
// backtracks, so a pattern such as "(a+)+$" would freeze the page on a
// draft of a few dozen characters. The pattern is therefore compiled here
// into a state machine that is run over the draft in time proportional to
// its length times the pattern's size, whatever the pattern.
//
// The accepted syntax is the common part of the page's regular expressions
// without flags: literals and escapes (including a backslash before any
// character that is neither a letter nor a digit, which stands for that
// character), ".", classes with ranges and negation, \d \w \s and their
// negations, ^ $ \b \B, groups (plain, non-capturing and named),
// alternation, and the quantifiers * + ? {n} {n,} {n,m} (greedy or lazy,
// which does not change whether a match exists). Back-references and
// look-arounds cannot be run this way; a pattern that uses them, or that the
// page's own engine rejects, does not compile.
//
// Compiling and running are both bounded, whatever the pattern: the text,
// the quantifier counts, the steps of compilation and the states of the
// machine each have a limit, and a pattern past any of them does not compile.

/**
 * Longest pattern a device may give; longer ones are not compiled. Device
 * patterns seen in practice are a few dozen characters; this leaves room for
 * long alternations, such as the 249 two-letter country codes joined by "|"
 * (747 characters). Parsing is linear in the length; the state limit below
 * bounds what the pattern compiles to.
 */
export const maxPatternLength = 1_024;
/**
 * Largest count a quantifier may name. A draft is at most a few hundred
 * characters long (see the input length limit of the menu), so a larger
 * count can only be a mistake or an attack: "(){9007199254740991}" would
 * otherwise be compiled that many times.
 */
export const maxQuantifierCount = 1_000;
/**
 * Bound on the states of the compiled machine. Checking a draft costs up to
 * states x draft length steps on every key: 2,000 states over a draft of 256
 * characters take about 10 ms on an idle machine (several times that on a
 * busy one, still well inside a frame's worth of slack per key), against
 * about 1 ms for a pattern of ordinary size, and "a{1000}{1000}" cannot
 * exhaust memory. Ordinary device patterns compile to a few dozen states, a
 * long alternation to under a thousand.
 */
const maxStates = 2_000;
/**
 * Bound on the steps of compilation, counted whether or not a step adds a
 * state: an empty group repeated ("(?:(?:){1000}){1000}") adds none, yet
 * compiling it visits the group a million times.
 */
const maxBuildSteps = 50_000;

type CharTest = (code: number) => boolean;
type Assertion = "start" | "end" | "boundary" | "notBoundary";

type Node =
  | { k: "char"; test: CharTest }
  | { k: "seq"; items: Node[] }
  | { k: "alt"; options: Node[] }
  | { k: "rep"; node: Node; min: number; max: number }
  | { k: "assert"; a: Assertion };

class PatternError extends Error {}

const isDigit: CharTest = (c) => c >= 48 && c <= 57;
const isWord: CharTest = (c) =>
  isDigit(c) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;
const isSpace: CharTest = (c) =>
  (c >= 9 && c <= 13) ||
  c === 32 ||
  c === 0xa0 ||
  c === 0x1680 ||
  (c >= 0x2000 && c <= 0x200a) ||
  c === 0x2028 ||
  c === 0x2029 ||
  c === 0x202f ||
  c === 0x205f ||
  c === 0x3000 ||
  c === 0xfeff;
const isLineTerminator: CharTest = (c) => c === 10 || c === 13 || c === 0x2028 || c === 0x2029;
const not =
  (test: CharTest): CharTest =>
  (c) =>
    !test(c);

const classEscapes: Readonly<Record<string, CharTest>> = {
  d: isDigit,
  D: not(isDigit),
  w: isWord,
  W: not(isWord),
  s: isSpace,
  S: not(isSpace),
};
const controlEscapes: Readonly<Record<string, number>> = {
  n: 10,
  t: 9,
  r: 13,
  f: 12,
  v: 11,
  "0": 0,
};
/**
 * Whether a backslash before `c` stands for `c` itself. Without flags the
 * page's engine reads a backslash before any character other than a letter
 * or a digit that way ("\\@", "\\_", "\\#", "\\%", "\\."); letters name
 * classes, controls and references, and digits name references.
 */
function isIdentityEscape(c: string): boolean {
  return !/^[A-Za-z0-9]$/.test(c);
}

class Parser {
  private at = 0;
  constructor(private readonly text: string) {}

  parse(): Node {
    const node = this.alternation();
    if (this.at < this.text.length) throw new PatternError("unbalanced )");
    return node;
  }

  private peek(): string | undefined {
    return this.text[this.at];
  }

  private eat(expected: string): boolean {
    if (this.text.startsWith(expected, this.at)) {
      this.at += expected.length;
      return true;
    }
    return false;
  }

  private alternation(): Node {
    const options = [this.sequence()];
    while (this.eat("|")) options.push(this.sequence());
    return options.length === 1 ? (options[0] as Node) : { k: "alt", options };
  }

  private sequence(): Node {
    const items: Node[] = [];
    for (;;) {
      const c = this.peek();
      if (c === undefined || c === "|" || c === ")") break;
      const atom = this.atom();
      items.push(this.quantified(atom));
    }
    return { k: "seq", items };
  }

  private quantified(atom: Node): Node {
    let bounds: [number, number] | null = null;
    if (this.eat("*")) bounds = [0, Infinity];
    else if (this.eat("+")) bounds = [1, Infinity];
    else if (this.eat("?")) bounds = [0, 1];
    else if (this.peek() === "{") bounds = this.braces();
    if (bounds === null) return atom;
    if (atom.k === "assert") throw new PatternError("quantified assertion");
    this.eat("?");
    const [min, max] = bounds;
    if (max < min) throw new PatternError("bad range");
    return { k: "rep", node: atom, min, max };
  }

  private braces(): [number, number] {
    const match = /^\{(\d+)(,(\d*))?\}/.exec(this.text.slice(this.at));
    if (match === null) throw new PatternError("lone {");
    this.at += match[0].length;
    const min = Number(match[1]);
    const max = match[2] === undefined ? min : match[3] === "" ? Infinity : Number(match[3]);
    if (min > maxQuantifierCount || (max !== Infinity && max > maxQuantifierCount))
      throw new PatternError("quantifier count too large");
    return [min, max];
  }

  private atom(): Node {
    const c = this.peek() as string;
    this.at += 1;
    switch (c) {
      case "(":
        return this.group();
      case "[":
        return { k: "char", test: this.charClass() };
      case ".":
        return { k: "char", test: not(isLineTerminator) };
      case "^":
        return { k: "assert", a: "start" };
      case "$":
        return { k: "assert", a: "end" };
      case "\\":
        return this.escape();
      case "*":
      case "+":
      case "?":
      case "{":
      case "}":
      case "]":
        throw new PatternError(`unexpected ${c}`);
      default:
        return literal(c.charCodeAt(0));
    }
  }

  private group(): Node {
    if (this.eat("?")) {
      if (!this.eat(":")) {
        const named = /^<[A-Za-z_$][\w$]*>/.exec(this.text.slice(this.at));
        if (named === null) throw new PatternError("look-around");
        this.at += named[0].length;
      }
    }
    const inner = this.alternation();
    if (!this.eat(")")) throw new PatternError("unclosed (");
    return inner;
  }

  /** A character after a backslash, as a test of one character; null for an assertion. */
  private escapedCharacter(inClass: boolean): CharTest | Assertion {
    const c = this.peek();
    if (c === undefined) throw new PatternError("trailing backslash");
    this.at += 1;
    const classTest = classEscapes[c];
    if (classTest !== undefined) return classTest;
    if (!inClass && c === "b") return "boundary";
    if (!inClass && c === "B") return "notBoundary";
    if (inClass && c === "b") return literalTest(8);
    const control = controlEscapes[c];
    if (control !== undefined) {
      if (c === "0" && isDigit(this.text.charCodeAt(this.at))) throw new PatternError("octal");
      return literalTest(control);
    }
    if (c === "x" || c === "u") {
      const digits = c === "x" ? 2 : 4;
      const hex = this.text.slice(this.at, this.at + digits);
      if (!new RegExp(`^[0-9A-Fa-f]{${digits}}$`).test(hex)) throw new PatternError("bad hex");
      this.at += digits;
      return literalTest(parseInt(hex, 16));
    }
    if (isIdentityEscape(c)) return literalTest(c.charCodeAt(0));
    // Back-references, named references, control letters and identity
    // escapes of letters are not run by this engine.
    throw new PatternError(`unsupported escape \\${c}`);
  }

  private escape(): Node {
    const result = this.escapedCharacter(false);
    return typeof result === "string" ? { k: "assert", a: result } : { k: "char", test: result };
  }

  private classAtom(): { test: CharTest; code: number | null } {
    const c = this.peek();
    if (c === undefined) throw new PatternError("unclosed [");
    if (c === "\\") {
      this.at += 1;
      const before = this.at;
      const test = this.escapedCharacter(true) as CharTest;
      const single = this.text.slice(before, this.at);
      return { test, code: singleCode(single) };
    }
    this.at += 1;
    const code = c.charCodeAt(0);
    return { test: literalTest(code), code };
  }

  private charClass(): CharTest {
    const negated = this.eat("^");
    const parts: CharTest[] = [];
    while (!this.eat("]")) {
      const first = this.classAtom();
      if (this.peek() === "-" && this.text[this.at + 1] !== "]" && this.at + 1 < this.text.length) {
        this.at += 1;
        const last = this.classAtom();
        if (first.code === null || last.code === null) throw new PatternError("class range");
        const [low, high] = [first.code, last.code];
        if (low > high) throw new PatternError("range out of order");
        parts.push((code) => code >= low && code <= high);
      } else {
        parts.push(first.test);
      }
    }
    const inClass: CharTest = (code) => parts.some((test) => test(code));
    return negated ? not(inClass) : inClass;
  }
}

/** The code of an escape that names one character ("n", "x41", "."), or null for \d and the like. */
function singleCode(escape: string): number | null {
  const control = controlEscapes[escape];
  if (control !== undefined) return control;
  if (escape === "b") return 8;
  if (/^[xu][0-9A-Fa-f]+$/.test(escape)) return parseInt(escape.slice(1), 16);
  if (escape.length === 1 && isIdentityEscape(escape)) return escape.charCodeAt(0);
  return null;
}

function literalTest(code: number): CharTest {
  return (c) => c === code;
}

function literal(code: number): Node {
  return { k: "char", test: literalTest(code) };
}

// The compiled machine: each state tests one character, splits, asserts a
// position or accepts. `out` and `alt` are state indexes; -1 is unset.
interface State {
  kind: "char" | "split" | "assert" | "match";
  test?: CharTest;
  assertion?: Assertion;
  out: number;
  alt: number;
}

class Builder {
  readonly states: State[] = [];
  private steps = 0;

  private add(state: State): number {
    if (this.states.length >= maxStates) throw new PatternError(tooLarge);
    this.states.push(state);
    return this.states.length - 1;
  }

  /** Compiles `node` so that it continues to `next`; returns its entry state. */
  build(node: Node, next: number): number {
    this.steps += 1;
    if (this.steps > maxBuildSteps) throw new PatternError(tooLarge);
    switch (node.k) {
      case "char":
        return this.add({ kind: "char", test: node.test, out: next, alt: -1 });
      case "assert":
        return this.add({ kind: "assert", assertion: node.a, out: next, alt: -1 });
      case "seq": {
        let entry = next;
        for (let i = node.items.length - 1; i >= 0; i -= 1)
          entry = this.build(node.items[i] as Node, entry);
        return entry;
      }
      case "alt": {
        let entry = this.build(node.options.at(-1) as Node, next);
        for (let i = node.options.length - 2; i >= 0; i -= 1) {
          const option = this.build(node.options[i] as Node, next);
          entry = this.add({ kind: "split", out: option, alt: entry });
        }
        return entry;
      }
      case "rep":
        return this.repeat(node, next);
    }
  }

  private repeat(node: { node: Node; min: number; max: number }, next: number): number {
    let entry = next;
    if (node.max === Infinity) {
      // A loop: the split either enters the body, which returns to it, or leaves.
      const loop = this.add({ kind: "split", out: -1, alt: next });
      const body = this.build(node.node, loop);
      (this.states[loop] as State).out = body;
      entry = loop;
    } else {
      // Each optional copy either reads one more repetition or leaves.
      for (let i = node.min; i < node.max; i += 1) {
        const body = this.build(node.node, entry);
        entry = this.add({ kind: "split", out: body, alt: next });
      }
    }
    for (let i = 0; i < node.min; i += 1) entry = this.build(node.node, entry);
    return entry;
  }
}

/** A compiled pattern: tells whether it finds a match anywhere in a text. */
export interface SafePattern {
  test(text: string): boolean;
}

function holds(assertion: Assertion, text: string, at: number): boolean {
  switch (assertion) {
    case "start":
      return at === 0;
    case "end":
      return at === text.length;
    case "boundary":
    case "notBoundary": {
      const before = at > 0 && isWord(text.charCodeAt(at - 1));
      const after = at < text.length && isWord(text.charCodeAt(at));
      return (before !== after) === (assertion === "boundary");
    }
  }
}

function runMachine(states: readonly State[], start: number, text: string): boolean {
  const count = states.length;
  const seen = new Int32Array(count).fill(-1);
  // Each state enters a list at most once per position, so a list, and the
  // stack that walks the states reachable without reading, hold at most
  // `count` entries (a split pushes two, hence twice that for the stack).
  let current = new Int32Array(count);
  let next = new Int32Array(count);
  const stack = new Int32Array(2 * count + 1);
  let currentLength = 0;
  let nextLength = 0;
  // Adds `first` and everything reachable from it without reading a
  // character to `next`; `seen` keeps each state once per position.
  const addState = (first: number, at: number, stamp: number): boolean => {
    let top = 0;
    stack[top++] = first;
    while (top > 0) {
      const index = stack[--top] as number;
      if (index < 0 || seen[index] === stamp) continue;
      seen[index] = stamp;
      const state = states[index] as State;
      if (state.kind === "match") return true;
      if (state.kind === "split") {
        stack[top++] = state.alt;
        stack[top++] = state.out;
      } else if (state.kind === "assert") {
        if (holds(state.assertion as Assertion, text, at)) stack[top++] = state.out;
      } else next[nextLength++] = index;
    }
    return false;
  };
  for (let at = 0; at <= text.length; at += 1) {
    // The search may begin at every position. States already added for this
    // position by the previous step are in `next` until the swap below.
    if (addState(start, at, at)) return true;
    [current, next] = [next, current];
    currentLength = nextLength;
    nextLength = 0;
    if (at === text.length) break;
    const code = text.charCodeAt(at);
    for (let i = 0; i < currentLength; i += 1) {
      const state = states[current[i] as number] as State;
      if (state.test?.(code) === true && addState(state.out, at + 1, at + 1)) return true;
    }
  }
  return false;
}

/** Why a pattern past one of the limits above does not compile. */
export const tooLarge = "pattern too large";

/**
 * Compiles a device's pattern, or says why it does not compile: it is too
 * long or too large to run ("pattern too large"), is not a valid pattern of
 * the page's engine, or uses syntax this engine does not run.
 */
export function compileSafePatternOrRefuse(pattern: string): SafePattern | { refused: string } {
  if (pattern.length > maxPatternLength) return { refused: tooLarge };
  try {
    // Compiling (not running) with the page's engine is linear; it rejects
    // what the page's syntax rejects, so both engines read the same patterns.
    new RegExp(pattern);
    const tree = new Parser(pattern).parse();
    const builder = new Builder();
    const accept = builder.states.length;
    builder.states.push({ kind: "match", out: -1, alt: -1 });
    const start = builder.build(tree, accept);
    const states = builder.states;
    return { test: (text) => runMachine(states, start, text) };
  } catch (e) {
    return { refused: e instanceof Error ? e.message : String(e) };
  }
}

/**
 * Compiles a device's pattern, or returns null when it does not compile
 * (see above). A null pattern makes every draft invalid.
 */
export function compileSafePattern(pattern: string): SafePattern | null {
  const compiled = compileSafePatternOrRefuse(pattern);
  return "refused" in compiled ? null : compiled;
}
