/** The parts of the engine's media classes the mend below wraps. */
export interface MediaClasses {
  HTMLMediaElement: { prototype: HTMLMediaElement };
  MediaStream: { prototype: MediaStream };
}

/**
 * This engine's media element plays the tracks its stream held when the
 * stream was assigned and ignores tracks added later: a video track added to
 * an element's live `srcObject` never shows a picture (`videoWidth` stays 0).
 * The media code assigns an empty stream first and adds the received tracks
 * as they arrive, as it may everywhere else. So an element is loaded again
 * with its own stream whenever that stream gains or loses a track, and a
 * playing element is started again; the page's muting and volume are the
 * element's own and survive the reload.
 *
 * `onShow` hears every element given a stream (or nothing), and every
 * element reloaded with its changed stream.
 *
 * Returns a function that puts the original methods back.
 */
export function reloadStreamsOnTrackChange(
  classes: MediaClasses,
  onShow: (element: HTMLMediaElement, stream: MediaStream | null) => void = () => undefined,
): () => void {
  const elementProto = classes.HTMLMediaElement.prototype;
  const streamProto = classes.MediaStream.prototype;
  const found = findProperty(elementProto, "srcObject");
  if (found === undefined) return () => undefined;
  const [owner, srcObject] = found;
  // Taken as plain functions and always called with the element as `this`.
  const get = Reflect.get(srcObject, "get") as
    ((this: HTMLMediaElement) => MediaProvider | null) | undefined;
  const set = Reflect.get(srcObject, "set") as
    ((this: HTMLMediaElement, value: MediaProvider | null) => void) | undefined;
  if (get === undefined || set === undefined) return () => undefined;

  // The elements each stream was given to; an element that has since been
  // given something else is skipped (and dropped) when its old stream changes.
  const holders = new WeakMap<MediaStream, Set<HTMLMediaElement>>();
  type TrackMethod = (this: MediaStream, track: MediaStreamTrack) => void;
  const originalAdd: TrackMethod = Reflect.get(streamProto, "addTrack");
  const originalRemove: TrackMethod = Reflect.get(streamProto, "removeTrack");

  Object.defineProperty(elementProto, "srcObject", {
    configurable: true,
    enumerable: srcObject.enumerable ?? true,
    get,
    set(this: HTMLMediaElement, value: MediaProvider | null) {
      set.call(this, value);
      const stream =
        typeof value === "object" && value !== null && isStream(value, streamProto) ? value : null;
      if (stream !== null) {
        let elements = holders.get(stream);
        if (elements === undefined) holders.set(stream, (elements = new Set()));
        elements.add(this);
      }
      onShow(this, stream);
    },
  });

  const reload = (stream: MediaStream) => {
    const elements = holders.get(stream);
    if (elements === undefined) return;
    for (const element of [...elements]) {
      if (get.call(element) !== stream) {
        elements.delete(element);
        continue;
      }
      const playing = !element.paused;
      set.call(element, stream);
      onShow(element, stream);
      // A play the page asked for before the reload is turned down as
      // aborted by it; the element is started again here all the same.
      if (playing) void element.play().catch(() => undefined);
    }
  };

  streamProto.addTrack = function (this: MediaStream, track: MediaStreamTrack) {
    const before = this.getTracks().length;
    originalAdd.call(this, track);
    if (this.getTracks().length !== before) reload(this);
  };
  streamProto.removeTrack = function (this: MediaStream, track: MediaStreamTrack) {
    const before = this.getTracks().length;
    originalRemove.call(this, track);
    if (this.getTracks().length !== before) reload(this);
  };

  return () => {
    if (owner === elementProto) Object.defineProperty(elementProto, "srcObject", srcObject);
    else Reflect.deleteProperty(elementProto, "srcObject");
    streamProto.addTrack = originalAdd;
    streamProto.removeTrack = originalRemove;
  };
}

/** The descriptor of `name` and the prototype on the chain that owns it. */
function findProperty(proto: object, name: string): [object, PropertyDescriptor] | undefined {
  for (
    let at: object | null = proto;
    at !== null;
    at = Object.getPrototypeOf(at) as object | null
  ) {
    const descriptor = Object.getOwnPropertyDescriptor(at, name);
    if (descriptor !== undefined) return [at, descriptor];
  }
  return undefined;
}

function isStream(value: object, streamProto: MediaStream): value is MediaStream {
  return Object.prototype.isPrototypeOf.call(streamProto, value);
}
