import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The shell serves the built files from its own embedded table at the root of
// its scheme, so every asset URL must be absolute from "/" and live under
// "assets/" with a content hash: the hash lets the shell cache them forever.
export default defineConfig({
  base: "/",
  publicDir: "public",
  plugins: [react()],
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
