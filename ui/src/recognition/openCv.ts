// The part of OpenCV's WebAssembly runtime that the engine uses, described
// by shape so that the engine takes the runtime by injection: the worker
// hands it the runtime it loaded, and tests load it once in Node.

export interface CvMat {
  rows: number;
  cols: number;
  data: Uint8Array;
  data32S: Int32Array;
  data32F: Float32Array;
  data64F: Float64Array;
  delete(): void;
}

export interface CvMatVector {
  size(): number;
  get(index: number): CvMat;
  delete(): void;
}

export interface CvRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CvRotatedRect {
  size: { width: number; height: number };
}

export interface OpenCv {
  Mat: (new () => CvMat) & (new (rows: number, cols: number, type: number) => CvMat);
  MatVector: new () => CvMatVector;
  Size: new (width: number, height: number) => unknown;
  Scalar: new () => unknown;
  RotatedRect: { points(rect: CvRotatedRect): { x: number; y: number }[] };
  matFromArray(rows: number, cols: number, type: number, values: number[]): CvMat;
  CV_8U: number;
  CV_8UC1: number;
  CV_8UC4: number;
  CV_32FC2: number;
  CV_32SC2: number;
  COLOR_RGBA2GRAY: number;
  MORPH_CLOSE: number;
  THRESH_BINARY: number;
  THRESH_BINARY_INV: number;
  THRESH_OTSU: number;
  ADAPTIVE_THRESH_GAUSSIAN_C: number;
  RETR_LIST: number;
  RETR_EXTERNAL: number;
  CHAIN_APPROX_SIMPLE: number;
  INTER_LINEAR: number;
  BORDER_REPLICATE: number;
  BORDER_DEFAULT: number;
  cvtColor(src: CvMat, dst: CvMat, code: number): void;
  GaussianBlur(
    src: CvMat,
    dst: CvMat,
    size: unknown,
    sigmaX: number,
    sigmaY: number,
    border: number,
  ): void;
  equalizeHist(src: CvMat, dst: CvMat): void;
  Canny(src: CvMat, dst: CvMat, low: number, high: number): void;
  morphologyEx(src: CvMat, dst: CvMat, op: number, kernel: CvMat): void;
  threshold(src: CvMat, dst: CvMat, thresh: number, max: number, type: number): number;
  adaptiveThreshold(
    src: CvMat,
    dst: CvMat,
    max: number,
    method: number,
    type: number,
    block: number,
    c: number,
  ): void;
  findContours(
    image: CvMat,
    contours: CvMatVector,
    hierarchy: CvMat,
    mode: number,
    method: number,
  ): void;
  contourArea(contour: CvMat): number;
  convexHull(contour: CvMat, hull: CvMat, clockwise: boolean, returnPoints: boolean): void;
  arcLength(curve: CvMat, closed: boolean): number;
  approxPolyDP(curve: CvMat, approx: CvMat, epsilon: number, closed: boolean): void;
  minAreaRect(points: CvMat): CvRotatedRect;
  boundingRect(points: CvMat): CvRect;
  getPerspectiveTransform(src: CvMat, dst: CvMat): CvMat;
  warpPerspective(
    src: CvMat,
    dst: CvMat,
    m: CvMat,
    size: unknown,
    flags: number,
    border: number,
    value: unknown,
  ): void;
  HEAPU8?: Uint8Array;
  onRuntimeInitialized?: () => void;
  onAbort?: (reason: unknown) => void;
}

/**
 * The runtime wrapped in a plain object. The runtime's module object is a
 * thenable that resolves to itself: a promise resolved with it, or an async
 * function returning it, would wait on it forever. Only this wrapper ever
 * crosses a promise.
 */
export interface OpenCvHandle {
  cv: OpenCv;
}

export const openCvFailed = "OpenCV initialization failed.";
export const openCvTimedOut = "OpenCV initialization timed out.";
/** How long the runtime may take to start. */
export const openCvStartMs = 15_000;

/**
 * Starts the runtime: at once when its matrix type already exists,
 * otherwise when it reports that it initialised. An abort or 15 s without
 * a start fail it.
 */
export function startOpenCv(
  cv: OpenCv,
  timers: Pick<typeof globalThis, "setTimeout" | "clearTimeout"> = globalThis,
): Promise<OpenCvHandle> {
  return new Promise<OpenCvHandle>((resolve, reject) => {
    if (typeof cv.Mat === "function") {
      resolve({ cv });
      return;
    }
    const timer = timers.setTimeout(() => reject(new Error(openCvTimedOut)), openCvStartMs);
    cv.onRuntimeInitialized = () => {
      timers.clearTimeout(timer);
      resolve({ cv });
    };
    cv.onAbort = () => {
      timers.clearTimeout(timer);
      reject(new Error(openCvFailed));
    };
  });
}

/** The current size of the runtime's WebAssembly memory, 0 when it cannot be read. */
export function wasmBytes(cv: OpenCv): number {
  const heap = cv.HEAPU8;
  return heap instanceof Uint8Array ? heap.buffer.byteLength : 0;
}
