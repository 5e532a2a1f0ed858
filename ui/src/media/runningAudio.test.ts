import { describe, expect, it } from "vitest";
import { keepAudioRunning } from "./runningAudio";

/** A context the engine lets run only after the operator has acted, and that can stop again. */
class GatedContext extends EventTarget {
  state: AudioContextState = "suspended";
  operatorActed = false;
  resumes = 0;

  resume(): Promise<void> {
    this.resumes += 1;
    if (!this.operatorActed) return Promise.reject(new Error("not allowed to start"));
    this.set("running");
    return Promise.resolve();
  }

  set(state: AudioContextState): void {
    this.state = state;
    this.dispatchEvent(new Event("statechange"));
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function setUp() {
  const context = new GatedContext();
  const page = new EventTarget();
  const stop = keepAudioRunning(context as unknown as AudioContext, page);
  const act = (type: string) => {
    context.operatorActed = true;
    page.dispatchEvent(new Event(type));
  };
  return { context, page, stop, act };
}

describe("keepAudioRunning", () => {
  it.each(["pointerdown", "keydown", "click"])(
    "starts a refused context on the operator's %s",
    async (gesture) => {
      const { context, act } = setUp();
      await settle();
      expect(context.state).toBe("suspended");
      act(gesture);
      await settle();
      expect(context.state).toBe("running");
    },
  );

  it("starts it again whenever it stops, but leaves a closed one closed", async () => {
    const { context, act } = setUp();
    act("pointerdown");
    await settle();
    context.set("suspended");
    await settle();
    expect(context.state).toBe("running");
    const resumes = context.resumes;
    context.set("closed");
    await settle();
    expect(context.state).toBe("closed");
    expect(context.resumes).toBe(resumes);
  });

  it("does nothing more once let go", async () => {
    const { context, stop, act } = setUp();
    await settle();
    stop();
    const resumes = context.resumes;
    act("pointerdown");
    context.set("suspended");
    await settle();
    expect(context.resumes).toBe(resumes);
    expect(context.state).toBe("suspended");
  });
});
