// Builds client/ into client-dist/. The static folders keep their fixed names: they are
// staged into a public folder (with the typefaces converted to TrueType) that Vite copies as is.
import path from "node:path";
import { defineConfig } from "vite";
import { readSettings } from "./scripts/settings.js";
import { stagePublic } from "./scripts/stage-public.js";

const settings = readSettings();
const define = {};
for (const [key, value] of Object.entries(settings)) {
  define[`import.meta.env.TARVEL_${key}`] = JSON.stringify(value);
}

// TARVEL_CLIENT_DIST lets parallel builds (and tests) use their own output folder.
const outDir = path.resolve(process.env.TARVEL_CLIENT_DIST ?? "client-dist");

export default defineConfig(({ command }) => ({
  root: "client",
  base: "/",
  publicDir: command === "build" ? stagePublic(`${outDir}-public`) : false,
  define,
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
}));
