import { act, render as renderDom, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useEventLog } from "../foundation/useEventLog";
import { FakeSocket, quietLinkInputs, testRobot } from "./testSupport";
import { useLinkState } from "./useLinkState";
import { useRobotLink } from "./useRobotLink";

function useScreen(props: { hubUrl: string; token: string; sockets: FakeSocket[] }) {
  const link = useLinkState();
  const log = useEventLog();
  // Fresh callbacks on every render, as a careless screen would make them:
  // they must not rebuild the link.
  const inputs = quietLinkInputs({
    hubUrl: props.hubUrl,
    authToken: props.token,
    robotId: testRobot,
    link,
    pushLog: log.pushLog,
    createConnection: () => {
      const socket = new FakeSocket();
      props.sockets.push(socket);
      return socket;
    },
  });
  useRobotLink(inputs);
  return { ...link, log };
}

function render(hubUrl = "http://127.0.0.1:47812") {
  const sockets: FakeSocket[] = [];
  const hook = renderHook(
    (props: { hubUrl: string; token: string }) => useScreen({ ...props, sockets }),
    { initialProps: { hubUrl, token: "t1" } },
  );
  const messages = () => hook.result.current.log.entries.map((entry) => entry.message);
  return { ...hook, sockets, messages };
}

describe("useRobotLink", () => {
  it("runs one link per address, token and epoch, and tears the old one down first", () => {
    const r = render();
    expect(r.sockets).toHaveLength(1);
    const first = r.sockets[0] as FakeSocket;
    act(() => first.open());
    expect(r.result.current.isConnected).toBe(true);
    expect(r.result.current.socketRef.current).toBe(first);
    expect(r.messages()).toEqual([
      "CONTROL LINK // CONNECTING",
      "CONTROL LINK // HUB CHANNEL ESTABLISHED",
    ]);

    r.rerender({ hubUrl: "http://127.0.0.1:47812", token: "t1" });
    expect(r.sockets).toHaveLength(1);

    act(() => r.result.current.setConnectionEpoch(1));
    expect(r.sockets).toHaveLength(2);
    expect(first.connected).toBe(false);
    expect(first.listenerCount("connect")).toBe(0);
    expect(r.result.current.socketRef.current).toBe(r.sockets[1]);
    expect(r.result.current.isConnected).toBe(false);

    r.rerender({ hubUrl: "http://127.0.0.1:47812", token: "t2" });
    expect(r.sockets).toHaveLength(3);
    r.unmount();
    expect(r.sockets.every((s) => s.listenerCount("connect") === 0)).toBe(true);
  });

  it("keeps a malformed address inside the screen: logged, not thrown", () => {
    const r = render("not an address");
    expect(r.sockets).toEqual([]);
    expect(r.messages()).toEqual([
      "CONTROL LINK // CONNECTING",
      "CONTROL LINK // HUB UNREACHABLE // invalid hub address",
    ]);
    expect(r.result.current.isConnecting).toBe(false);
  });

  it("brings hub texts into the log as text that renders as text", () => {
    const r = render();
    const socket = r.sockets[0] as FakeSocket;
    const markup = '<img src="x" onerror="alert(1)">';
    act(() => {
      socket.open();
      socket.receive("hardware_profile_result", { profile_id: "p", success: false, error: markup });
    });
    const line = r.result.current.log.lastLog;
    expect(line).toMatch(
      /^\[\d{2}:\d{2}:\d{2}\] CONTROL DENIED \/\/ <IMG SRC="X" ONERROR="ALERT\(1\)">$/,
    );
    const { container } = renderDom(<p>{line}</p>);
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toBe(line);
  });
});
