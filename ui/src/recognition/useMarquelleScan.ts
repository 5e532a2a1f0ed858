import { useCallback, useEffect, useRef, useState } from "react";
import {
  heldInView,
  initialVisionState,
  marquelleStatusText,
  pickHeldMarquelle,
  scanOffText,
} from "./scanText";
import type { CatalogItem, VisionController, VisionState } from "./types";

type StartVision = (
  video: HTMLVideoElement,
  onState: (state: VisionState) => void,
) => VisionController;

/** Loads the controller's part of the page; it is fetched when a scan first becomes available. */
export type VisionLoader = () => Promise<{ startMarquelleVision: StartVision }>;

const loadVision: VisionLoader = () => import("./visionController");

/**
 * Prepares what every scan's worker waits for: the page's one compile of
 * OpenCV's module (pageOpenCv.ts), in a small part of the page of its own.
 */
export type RecognitionPreparation = () => void;

const prepareRecognition: RecognitionPreparation = () =>
  void import("./pageOpenCv").then(
    (module) => module.prepareOpenCv(),
    // The scan's own load reports a page part that cannot be had.
    () => {},
  );

export interface MarquelleScan {
  state: VisionState;
  held: CatalogItem | null;
  inView: boolean;
  scan: () => void;
  clear: () => void;
}

/**
 * The badge scan of the control screen: one vision controller on the
 * robot's video while scanning is available, its progress in the event
 * log, and the badge it identified first, held until cleared.
 */
export function useMarquelleScan(
  video: HTMLVideoElement | null,
  robotId: string,
  enabled: boolean,
  pushLog: (message: string) => void,
  load: VisionLoader = loadVision,
  prepare: RecognitionPreparation = prepareRecognition,
): MarquelleScan {
  const [state, setState] = useState<VisionState>(initialVisionState);
  const [held, setHeld] = useState<CatalogItem | null>(null);
  const heldRef = useRef<CatalogItem | null>(null);
  const startRef = useRef<(() => Promise<VisionController | null>) | null>(null);

  // The video element comes with the control screen, before the robot's
  // video plays and before scanning is available.
  useEffect(() => {
    if (video !== null) prepare();
  }, [video, prepare]);

  useEffect(() => {
    if (!enabled || video === null) return;
    let active = true;
    let controller: VisionController | null = null;
    let loading: Promise<VisionController | null> | null = null;
    let lastText = "";

    const onState = (next: VisionState) => {
      if (!active) return;
      setState(next);
      const text = marquelleStatusText[next.status];
      if (text !== lastText) {
        lastText = text;
        if (text !== "") pushLog(text);
      }
      if (next.status === "tracking" && heldRef.current === null) {
        heldRef.current = pickHeldMarquelle(next);
        setHeld(heldRef.current);
      }
    };

    const start = (): Promise<VisionController | null> => {
      if (controller !== null) return Promise.resolve(controller);
      // One load at a time; a failed load is forgotten so that the next scan tries again.
      loading ??= load().then(
        (module) => {
          if (!active) return null;
          controller = module.startMarquelleVision(video, onState);
          return controller;
        },
        () => {
          loading = null;
          onState({ status: "unavailable", result: null, references: [] });
          return null;
        },
      );
      return loading;
    };
    startRef.current = start;
    void start();

    return () => {
      active = false;
      startRef.current = null;
      controller?.stop();
      controller = null;
      setState(initialVisionState);
      heldRef.current = null;
      setHeld(null);
    };
  }, [video, robotId, enabled, pushLog, load]);

  const scan = useCallback(() => {
    const start = startRef.current;
    if (start === null) return;
    void start().then((controller) => controller?.identify());
  }, []);

  const clear = useCallback(() => {
    heldRef.current = null;
    setHeld(null);
    const start = startRef.current;
    if (start !== null) void start().then((controller) => controller?.clear());
    pushLog(scanOffText);
  }, [pushLog]);

  return { state, held, inView: heldInView(state, held), scan, clear };
}
