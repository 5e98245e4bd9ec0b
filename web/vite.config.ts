import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

// The page is served from the executable's embedded asset table at the root of
// the application origin, so every asset is referenced by an absolute path.
// The page and its files share one origin, so the build's crossorigin marks buy
// nothing and would ask the custom scheme for CORS handling it need not have.
const dropCrossorigin: Plugin = {
  name: "brivanta-drop-crossorigin",
  transformIndexHtml: {
    order: "post",
    handler: (html) => html.replace(/ crossorigin(?=[ >])/g, ""),
  },
};

export default defineConfig({
  base: "/",
  plugins: [dropCrossorigin],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Every picture must stay a file of its own: the asset table and the content
    // security policy both expect real files, never inlined data URLs.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: "assets/index-[hash].js",
        // The one style sheet is named after the page like the script; pictures and
        // fonts keep their own names with a content tag.
        assetFileNames: (info) =>
          info.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
    // Every test and hook has a time limit that fails it by name. The page tests
    // import the whole page on first use, and the largest property tests take
    // most of a minute on a busy machine: the limits leave room for several
    // times that, and only ever cost a test that hangs.
    testTimeout: 300_000,
    hookTimeout: 300_000,
    teardownTimeout: 60_000,
  },
});
