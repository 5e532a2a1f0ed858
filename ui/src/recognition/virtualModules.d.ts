// Modules the build makes (ui/vite/openCvRuntime.ts).

declare module "virtual:opencv-wasm-url" {
  /** The URL of OpenCV's WebAssembly module, an asset of the build (gzip-compressed). */
  const url: string;
  export default url;
}
