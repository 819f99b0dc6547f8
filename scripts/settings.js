// Reads settings.env (KEY=VALUE lines); TARVEL_<KEY> in the environment overrides a value.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const file = fileURLToPath(new URL("../settings.env", import.meta.url));

export function readSettings(env = process.env) {
  const settings = {};
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const m = /^([A-Z_]+)=(.*)$/.exec(line.trim());
    if (m) settings[m[1]] = env[`TARVEL_${m[1]}`] ?? m[2];
  }
  return settings;
}
