// Starts the real budget service on a free port with a fresh database, for one test.
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const top = fileURLToPath(new URL("../..", import.meta.url));
// TARVEL_BUILD_DIR and TARVEL_CLIENT_DIST point the tests at another build (parallel work trees).
const buildDir = path.resolve(top, process.env.TARVEL_BUILD_DIR ?? "build");
export const serviceBinary = path.join(buildDir, "service/tarvel-budget-service");
export const clientDist = path.resolve(top, process.env.TARVEL_CLIENT_DIST ?? "client-dist");

// Runs an administration subcommand (for example "user", "add", "--email", ...) on the
// database file and answers its standard output.
export function admin(db, ...args) {
  return execFileSync(serviceBinary, [...args, "--db", db], { encoding: "utf8" }).trim();
}

// `env` adds to the service's environment (test hooks such as TARVEL_UPGRADE_HOLD_FILE).
export async function startService({ localSignIn = true, args = [], db, env = {} } = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), "tarvel-service-"));
  const dbPath = db ?? path.join(dir, "budget.sqlite");
  const argv = ["--port", "0", "--db", dbPath, "--client-dir", clientDist, ...args];
  if (localSignIn) argv.push("--local-sign-in");
  const child = spawn(serviceBinary, argv, {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const origin = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`service did not start: ${stderr}`)), 10_000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`service exited with ${code}: ${stderr}`));
    });
  });
  const stopped = new Promise((resolve) => child.on("exit", resolve));
  return {
    origin,
    port: Number(new URL(origin).port),
    db: dbPath,
    admin: (...a) => admin(dbPath, ...a),
    async stop() {
      if (child.exitCode === null) child.kill("SIGTERM");
      await stopped;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
