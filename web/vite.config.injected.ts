import { defineConfig } from "vite";

// The injected script, built apart from the page as one classic
// script (no imports, no exports) that the window injects as a user script
// at document start; the back end reads it from the embedded asset table and
// fills in its markers. Built after the page, into the same folder.
export default defineConfig({
  build: {
    outDir: "dist",
    emptyOutDir: false,
    target: "es2022",
    // The markers must reach the back end as written.
    minify: false,
    sourcemap: false,
    lib: {
      entry: "src/injected/inject.ts",
      formats: ["iife"],
      name: "brivantaInjected",
      fileName: () => "injected.js",
    },
  },
});
