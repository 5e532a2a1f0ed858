import "./crewChat.css";
import { useState, type FormEvent } from "react";
import { soundService } from "../foundation/sound";
import {
  channelCount,
  chatChannels,
  seededMessages,
  maxChatBodyLength,
  sendChatMessage,
  type ChatChannel,
  type ChatMessage,
} from "./crewChat";

/**
 * The crew chat of the right-hand column: three channels of seeded messages
 * and the operator's own. What the operator types stays on this page; the
 * chat has no network. Its state lives as long as the control screen.
 */
export function CrewChat() {
  const [messages, setMessages] = useState<readonly ChatMessage[]>(seededMessages);
  const [channel, setChannel] = useState<ChatChannel>("crew");
  const [draft, setDraft] = useState("");
  const canSend = draft.trim() !== "";

  const send = (event: FormEvent) => {
    event.preventDefault();
    if (!canSend) return;
    soundService.playClick();
    setMessages((list) => sendChatMessage(list, channel, draft, new Date()));
    setDraft("");
  };

  const shown = messages.filter((message) => message.channel === channel);
  return (
    <section className="rc-chat-console" aria-label="Crew chat">
      <div className="rc-chat-tabs" role="tablist" aria-label="Chat channels">
        {chatChannels.map((tab) => (
          <button
            key={tab.id}
            type="button"
            role="tab"
            id={`rc-chat-tab-${tab.id}`}
            aria-selected={tab.id === channel}
            aria-controls="rc-chat-feed"
            className={`rc-chat-tab${tab.id === channel ? " is-active" : ""}`}
            onClick={() => {
              soundService.playClick();
              setChannel(tab.id);
            }}
          >
            <span className="rc-chat-tab-label">{tab.label}</span>
            <span className="rc-chat-tab-count">{channelCount(messages, tab.id)}</span>
          </button>
        ))}
      </div>
      <div
        className="rc-chat-feed"
        id="rc-chat-feed"
        role="tabpanel"
        aria-labelledby={`rc-chat-tab-${channel}`}
      >
        {shown.map((message) => (
          <article key={message.id} className={`rc-chat-message is-${message.tone}`}>
            <header className="rc-chat-message-head">
              <span className="rc-chat-author">{message.author}</span>
              <time className="rc-chat-time">{message.time}</time>
            </header>
            <span className="rc-chat-callsign">{message.callsign}</span>
            <p className="rc-chat-body">{message.body}</p>
          </article>
        ))}
      </div>
      <form className="rc-chat-composer" onSubmit={send}>
        <span className="rc-chat-prompt" aria-hidden="true">
          &gt;
        </span>
        <input
          className="rc-chat-input"
          type="text"
          value={draft}
          maxLength={maxChatBodyLength}
          placeholder={`MESSAGE ${channel.toUpperCase()} CHANNEL`}
          aria-label={`Message ${channel} channel`}
          onChange={(event) => setDraft(event.target.value)}
        />
        <button
          type="submit"
          className="rc-chat-send"
          aria-label="Send mock message"
          disabled={!canSend}
        >
          SEND
        </button>
      </form>
    </section>
  );
}
