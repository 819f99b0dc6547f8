// Gathers the client's fixed-name files into one folder for Vite to copy unchanged:
// img/, cookie-notice/, the manifest, and fonts/ made from the npm font packages.
import { cpSync, mkdirSync, rmSync, existsSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import path from "node:path";

const top = fileURLToPath(new URL("..", import.meta.url));

const FONTS = [
  {
    out: "bricolage.ttf",
    licence: "OFL-Bricolage.txt",
    pkg: "@fontsource-variable/bricolage-grotesque",
    file: "bricolage-grotesque-latin-standard-normal.woff2",
  },
  {
    out: "atkinson-next.ttf",
    licence: "OFL-Atkinson.txt",
    pkg: "@fontsource-variable/atkinson-hyperlegible-next",
    file: "atkinson-hyperlegible-next-latin-wght-normal.woff2",
  },
];

export function stagePublic(dir) {
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(path.join(dir, "fonts"), { recursive: true });
  for (const name of ["img", "cookie-notice", "manifest.webmanifest"]) {
    cpSync(path.join(top, "client", name), path.join(dir, name), { recursive: true });
  }
  for (const font of FONTS) {
    const pkgDir = path.join(top, "node_modules", font.pkg);
    const woff2 = path.join(dir, "fonts", font.file);
    cpSync(path.join(pkgDir, "files", font.file), woff2);
    // woff2_decompress writes the .ttf beside its input.
    execFileSync("woff2_decompress", [woff2]);
    const ttf = woff2.replace(/\.woff2$/, ".ttf");
    if (!existsSync(ttf)) throw new Error(`woff2_decompress made no ${ttf}`);
    cpSync(ttf, path.join(dir, "fonts", font.out));
    rmSync(ttf);
    rmSync(woff2);
    cpSync(path.join(pkgDir, "LICENSE"), path.join(dir, "fonts", font.licence));
  }
  return dir;
}
