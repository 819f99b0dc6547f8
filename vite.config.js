// Builds client/ into client-dist/. The static folders keep their fixed names: they are
// staged into a public folder (with the typefaces converted to TrueType) that Vite copies as is.
import { defineConfig } from "vite";
import { readSettings } from "./scripts/settings.js";
import { stagePublic } from "./scripts/stage-public.js";

const settings = readSettings();
const define = {};
for (const [key, value] of Object.entries(settings)) {
  define[`import.meta.env.TARVEL_${key}`] = JSON.stringify(value);
}

export default defineConfig(({ command }) => ({
  root: "client",
  base: "/",
  publicDir: command === "build" ? stagePublic() : false,
  define,
  build: {
    outDir: "../client-dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
}));
