// Page tests fail on any console.error or console.warn they did not announce:
// React, jsdom and our own code report real faults there (act() misuse, key
// warnings, failed fallbacks), and a passing test must not hide them.

export type ConsoleLevel = "error" | "warn";

interface Expectation {
  level: ConsoleLevel;
  pattern: RegExp | string;
  seen: boolean;
}

interface Message {
  level: ConsoleLevel;
  text: string;
}

let expectations: Expectation[] = [];
let messages: Message[] = [];

function describeArg(arg: unknown): string {
  if (typeof arg === "string") return arg;
  if (arg instanceof Error) return arg.stack ?? `${arg.name}: ${arg.message}`;
  try {
    return JSON.stringify(arg) ?? String(arg);
  } catch {
    return String(arg);
  }
}

function matches(pattern: RegExp | string, text: string): boolean {
  return typeof pattern === "string" ? text.includes(pattern) : pattern.test(text);
}

/**
 * Announces one console message the current test is meant to produce. The
 * test fails if the message never appears, so an announcement cannot outlive
 * the behaviour it was written for.
 */
export function expectConsole(level: ConsoleLevel, pattern: RegExp | string): void {
  expectations.push({ level, pattern, seen: false });
}

/** Replaces console.error and console.warn with recorders that still print. */
export function installConsoleGuard(): void {
  for (const level of ["error", "warn"] as const) {
    const original = console[level].bind(console);
    console[level] = (...args: unknown[]) => {
      messages.push({ level, text: args.map(describeArg).join(" ") });
      original(...args);
    };
  }
}

/**
 * Settles the messages of the test that just ended and forgets them. Returns
 * the reasons the test must fail, empty when it is clean.
 */
export function settleConsole(): string[] {
  const problems: string[] = [];
  for (const message of messages) {
    const expectation = expectations.find(
      (e) => !e.seen && e.level === message.level && matches(e.pattern, message.text),
    );
    if (expectation) expectation.seen = true;
    else problems.push(`unexpected console.${message.level}: ${message.text}`);
  }
  for (const e of expectations) {
    if (!e.seen) problems.push(`expected console.${e.level} never came: ${String(e.pattern)}`);
  }
  expectations = [];
  messages = [];
  return problems;
}
