import { create } from "qrcode";
import { maxQrPayloadLength } from "./hubLimits";
import { pixelRunsPath, type Pixel } from "./pixels";
import type { QrMatrix } from "./types";

/**
 * `paymentQr`: the module matrix of the QR code of `payload` at error
 * correction "M", or null for an empty payload or one too long for a code.
 * The payload is only encoded: the page never opens or follows it.
 */
export function paymentQrOf(payload: string): QrMatrix | null {
  // No code the display can show holds more: the encoder is not asked.
  if (payload === "" || payload.length > maxQrPayloadLength) return null;
  try {
    const { modules } = create(payload, { errorCorrectionLevel: "M" });
    const size = modules.size;
    const cells: boolean[] = [];
    for (let y = 0; y < size; y += 1)
      for (let x = 0; x < size; x += 1) cells.push(Boolean(modules.get(y, x)));
    return { size, modules: cells };
  } catch {
    return null;
  }
}

/** The dark modules of a matrix as one path in module units. */
export function qrPath(matrix: QrMatrix): string {
  const dark: Pixel[] = [];
  matrix.modules.forEach((on, index) => {
    if (on) dark.push({ x: index % matrix.size, y: Math.floor(index / matrix.size) });
  });
  return pixelRunsPath(dark);
}
