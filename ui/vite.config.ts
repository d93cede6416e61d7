import { defineConfig } from "vitest/config";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { thirdParty, THIRD_PARTY_ID } from "./build/third-party.js";

// The page runs under a policy that admits only script files from the app's
// own origin: no inline script, no eval, no module preload polyfill.
export default defineConfig(({ mode }) => ({
  plugins: [svelte(), thirdParty()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: false,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    rollupOptions: {
      output: {
        entryFileNames: "assets/index-[hash].js",
        chunkFileNames: (chunk) =>
          chunk.name === "native-menu"
            ? "assets/menu-[hash].js"
            : chunk.moduleIds.includes(THIRD_PARTY_ID)
              ? "assets/third-party-[hash].js"
              : "assets/[name]-[hash].js",
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
      },
    },
  },
  server: { port: 1421, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts"],
    // the machine is shared with native builds; a slow run is not a failure
    testTimeout: 30_000,
  },
  // components mount in tests as they do in the page
  resolve: mode === "test" ? { conditions: ["browser"] } : undefined,
}));
