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
  HEAP32?: Int32Array;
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

/**
 * A contour list read straight from the runtime's memory: each contour's
 * point count and where its points lie, without a matrix object for it. A
 * frame lists thousands of specks, and making and releasing an object for
 * each costs far more than the few words that tell its area.
 */
export interface ContourWords {
  /** The runtime's memory as 32-bit words, as it stands now (it may grow between calls). */
  words(): Int32Array;
  /** The number of points of contour `index`. */
  rows(index: number): number;
  /** The word at which contour `index`'s points (x, y pairs) begin. */
  pointsAt(index: number): number;
}

/** Bytes of one matrix header in a vector of matrices, and where its row count and data pointer lie. */
const matHeaderBytes = 56;
const rowsWord = 2;
const dataWord = 4;

/**
 * The contours of `contours` as words of the runtime's memory, or null when
 * that memory cannot be read this way: the vector's storage is found
 * through the binding's own pointer, and the layout is confirmed against
 * the runtime's accessor on the first and the last contour before it is
 * used. The caller then takes each contour through `get`.
 */
export function contourWords(cv: OpenCv, contours: CvMatVector): ContourWords | null {
  const words = () => (cv.HEAP32 instanceof Int32Array ? cv.HEAP32 : new Int32Array(0));
  const pointer = (contours as { $$?: { ptr?: unknown } }).$$?.ptr;
  const count = contours.size();
  const heap = words();
  if (typeof pointer !== "number" || pointer % 4 !== 0 || count === 0) return null;
  const begin = heap[pointer >> 2];
  const end = heap[(pointer >> 2) + 1];
  if (begin === undefined || end === undefined || begin % 4 !== 0) return null;
  if (end - begin !== count * matHeaderBytes || end > heap.byteLength) return null;
  const header = (index: number) => (begin >> 2) + (index * matHeaderBytes) / 4;
  const listed: ContourWords = {
    words,
    rows: (index) => words()[header(index) + rowsWord]!,
    pointsAt: (index) => words()[header(index) + dataWord]! >> 2,
  };
  for (const index of new Set([0, count - 1])) {
    const contour = contours.get(index);
    try {
      const points = contour.data32S;
      if (
        points.buffer !== words().buffer ||
        listed.rows(index) !== contour.rows ||
        listed.pointsAt(index) * 4 !== points.byteOffset ||
        contour.rows * 2 !== points.length
      )
        return null;
    } finally {
      contour.delete();
    }
  }
  return listed;
}
