/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import preact from "@preact/preset-vite";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig, type Plugin } from "vite";

// The two faces the page declares, under the names the stylesheet requests, from the font's published package.
// The stylesheet names them by those served paths, which the build leaves as they are (it says so in a warning).
const require = createRequire(import.meta.url);
const fontPackage = dirname(require.resolve("@expo-google-fonts/plus-jakarta-sans/package.json"));
const faces: Record<string, string> = {
  "fonts/PlusJakartaSans-Regular.ttf": join(fontPackage, "400Regular", "PlusJakartaSans_400Regular.ttf"),
  "fonts/PlusJakartaSans-Bold.ttf": join(fontPackage, "700Bold", "PlusJakartaSans_700Bold.ttf"),
};

function fontFaces(): Plugin {
  return {
    name: "vexu-font-faces",
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const face = faces[(request.url ?? "").replace(/^\//, "")];
        if (!face) return next();
        response.setHeader("Content-Type", "font/ttf");
        response.end(readFileSync(face));
      });
    },
    generateBundle() {
      for (const [fileName, face] of Object.entries(faces))
        this.emitFile({ type: "asset", fileName, source: readFileSync(face) });
    },
  };
}

export default defineConfig({
  plugins: [preact(), tailwindcss(), fontFaces()],
  build: {
    // The page is one module with no dynamic imports, so the module-preload helper would be dead code in it.
    modulePreload: false,
  },
  test: {
    environment: "jsdom",
  },
});
