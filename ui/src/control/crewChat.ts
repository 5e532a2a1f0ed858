// The crew chat's local model: three channels, the seeded messages and the
// operator's own, which never leave the page.

import { cutText } from "../foundation/intakeLimits";

/**
 * Longest message the chat keeps, in characters: a few lines of the panel.
 * A pasted text of megabytes would otherwise be laid out, and wrapped, on
 * every render of the list.
 */
export const maxChatBodyLength = 500;

/**
 * Most messages the chat keeps; past it the oldest go first. The list lives
 * as long as the control screen, and each message sent renders it again.
 */
export const maxChatMessages = 500;

export type ChatChannel = "crew" | "local" | "system";
export type ChatTone = "operator" | "network" | "system";

export interface ChatMessage {
  id: string;
  channel: ChatChannel;
  author: string;
  callsign: string;
  /** "HH:MM". */
  time: string;
  body: string;
  tone: ChatTone;
}

/** The channels in tab order, with their labels. */
export const chatChannels: readonly { id: ChatChannel; label: string }[] = [
  { id: "crew", label: "CREW" },
  { id: "local", label: "LOCAL" },
  { id: "system", label: "SYSTEM" },
];

/** What every chat starts with, in this order. */
export const seededMessages: readonly ChatMessage[] = [
  {
    id: "crew-01",
    channel: "crew",
    author: "MAREN HOLST",
    callsign: "OPS // 07",
    time: "13:18",
    body: "TSD-1851 visual feed is clean. East service lane is open.",
    tone: "operator",
  },
  {
    id: "crew-02",
    channel: "crew",
    author: "IVO DRESSEL",
    callsign: "TECH // 12",
    time: "13:20",
    body: "Thermal curve is nominal. Keep drive output below eighty percent.",
    tone: "operator",
  },
  {
    id: "crew-03",
    channel: "crew",
    author: "SENNA KORVAL",
    callsign: "QUORVANE // 03",
    time: "13:22",
    body: "Copy. Holding at checkpoint L-4 and monitoring the uplink.",
    tone: "operator",
  },
  {
    id: "local-01",
    channel: "local",
    author: "TSD-1847",
    callsign: "FIELD UNIT",
    time: "13:16",
    body: "Relay beacon established on the western maintenance corridor.",
    tone: "network",
  },
  {
    id: "local-02",
    channel: "local",
    author: "NODE 7C:1A",
    callsign: "PROXIMITY NODE",
    time: "13:21",
    body: "Short-range handshake available. Signal strength minus fifty-eight dBm.",
    tone: "network",
  },
  {
    id: "system-01",
    channel: "system",
    author: "CALVORN CORE",
    callsign: "SYSTEM",
    time: "13:14",
    body: "Online operator relay initialized. Channel availability verified.",
    tone: "system",
  },
  {
    id: "system-02",
    channel: "system",
    author: "QUORVANE WATCH",
    callsign: "AUTOMATION",
    time: "13:19",
    body: "No priority alerts. Proximity scanner remains in standby.",
    tone: "system",
  },
];

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** The number of `channel`'s messages, in two digits. */
export function channelCount(messages: readonly ChatMessage[], channel: ChatChannel): string {
  return twoDigits(messages.filter((message) => message.channel === channel).length);
}

/**
 * The id of a message sent at `nowMs`: "local-" and the time in
 * milliseconds, with a counter after it when that id is taken already, so
 * that two messages sent within one millisecond (a held Enter key, a quick
 * second click) still get ids of their own.
 */
export function localMessageId(nowMs: number, taken: readonly ChatMessage[]): string {
  const base = `local-${nowMs}`;
  const ids = new Set(taken.map((message) => message.id));
  if (!ids.has(base)) return base;
  let n = 1;
  while (ids.has(`${base}-${n}`)) n += 1;
  return `${base}-${n}`;
}

/**
 * The list after the operator sends `text` on `channel` at `now`, or the same
 * list when the trimmed text is empty. The text is cut to `maxChatBodyLength`
 * and the list keeps the newest `maxChatMessages`.
 */
export function sendChatMessage(
  messages: readonly ChatMessage[],
  channel: ChatChannel,
  text: string,
  now: Date,
): readonly ChatMessage[] {
  const trimmed = text.trim();
  if (trimmed === "") return messages;
  const body = cutText(trimmed, maxChatBodyLength, "crew chat message");
  const kept =
    messages.length < maxChatMessages
      ? messages
      : messages.slice(messages.length - maxChatMessages + 1);
  return [
    ...kept,
    {
      id: localMessageId(now.getTime(), messages),
      channel,
      author: "YOU",
      callsign: "QUORVANE // OPERATOR",
      time: `${twoDigits(now.getHours())}:${twoDigits(now.getMinutes())}`,
      body,
      tone: "operator",
    },
  ];
}
