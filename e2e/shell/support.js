// Starting the real desktop shell under the ambient X display for end-to-end tests: a private
// runtime and data folder per test, window lookup with xdotool, window icons with xprop, and
// WebDriver control through WebKitWebDriver.
import { spawn, execFile } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { Builder } from "selenium-webdriver";
import { top } from "../support/service.js";

const run = promisify(execFile);
const buildDir = path.resolve(top, process.env.TARVEL_BUILD_DIR ?? "build");
export const shellBinary = path.join(buildDir, "shell/tarvel-budget");
const closeWindowBinary = path.join(buildDir, "shell/tarvel-close-window");

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Folders of one test's user: the runtime folder (single-instance lock and socket) and the data
// and cache folders the webview keeps.
export function privateUser() {
  const root = mkdtempSync(path.join(tmpdir(), "tarvel-shell-"));
  const runtime = path.join(root, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    GSETTINGS_BACKEND: "memory",
  };
  // WebKit's helper processes may still be writing their caches for a moment after the shell ends.
  const remove = async () => {
    for (let attempt = 0; ; attempt++) {
      try {
        rmSync(root, { recursive: true, force: true });
        return;
      } catch (error) {
        if (attempt >= 50) throw error;
        await sleep(200);
      }
    }
  };
  return { root, env, remove };
}

// Starts the shell; `exited` resolves with its exit status (or the signal's name).
export function startShell(env) {
  const child = spawn(shellBinary, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  child.stdout.resume();
  const exited = new Promise((resolve) =>
    child.on("exit", (code, signal) => resolve(code ?? signal)),
  );
  return { child, exited, stderr: () => stderr };
}

// The visible top-level windows of a process with the product's title.
export async function windowsOf(pid) {
  try {
    const { stdout } = await run("xdotool", [
      "search",
      "--all",
      "--onlyvisible",
      "--pid",
      String(pid),
      "--name",
      "^Tarvel Budget$",
    ]);
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

// Waits until the process shows its main window; answers the window ids.
export async function waitForWindow(pid, what = "the main window") {
  return until(async () => {
    const ids = await windowsOf(pid);
    return ids.length > 0 ? ids : null;
  }, what);
}

// Waits until `check` answers something truthy, polling; gives up after `limit` ms.
export async function until(check, what, limit = 60_000) {
  const end = Date.now() + limit;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`gave up waiting for ${what}`);
    await sleep(100);
  }
}

export async function closeWindow(id) {
  await run(closeWindowBinary, [id]);
}

// The icons a window offers the window manager (_NET_WM_ICON): each with its width, its height
// and its pixels as ARGB numbers, row by row.
export async function windowIcons(id) {
  const { stdout } = await run(
    "xprop",
    ["-id", id, "-f", "_NET_WM_ICON", "32c", "=$0+", "_NET_WM_ICON"],
    { maxBuffer: 64 << 20 },
  );
  const numbers = /=\s*([\d, ]+)/.exec(stdout)?.[1].split(",").map(Number) ?? [];
  const icons = [];
  for (let at = 0; at + 2 <= numbers.length;) {
    const [width, height] = numbers.slice(at, at + 2);
    icons.push({ width, height, argb: numbers.slice(at + 2, at + 2 + width * height) });
    at += 2 + width * height;
  }
  return icons;
}

// The pixels of an image file as ARGB numbers, row by row (read with ImageMagick).
export async function argbPixels(file) {
  const { stdout } = await run("convert", [file, "-depth", "8", "rgba:-"], {
    encoding: "buffer",
    maxBuffer: 64 << 20,
  });
  const pixels = [];
  for (let at = 0; at + 4 <= stdout.length; at += 4) {
    const [r, g, b, a] = stdout.subarray(at, at + 4);
    pixels.push(((a << 24) | (r << 16) | (g << 8) | b) >>> 0);
  }
  return pixels;
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export { portAnswers } from "../support/default-port.js";

// Starts WebKitWebDriver and a session that launches the shell with automation allowed; the
// session drives the main window.
export async function driveShell(env) {
  const port = await freePort();
  const driverEnv = { ...env, TARVEL_BUDGET_AUTOMATION: "1" };
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: driverEnv,
    stdio: "ignore",
  });
  const driverExited = new Promise((resolve) => driverProcess.on("exit", resolve));
  try {
    const driver = await until(async () => {
      try {
        return await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({
            browserName: "Tarvel Budget",
            "webkitgtk:browserOptions": { binary: shellBinary, args: [] },
          })
          .build();
      } catch (error) {
        if (driverProcess.exitCode !== null) throw error;
        return null;
      }
    }, "a WebDriver session");
    return {
      driver,
      async stop() {
        await driver.quit().catch(() => {});
        driverProcess.kill("SIGTERM");
        await driverExited;
      },
    };
  } catch (error) {
    driverProcess.kill("SIGTERM");
    await driverExited;
    throw error;
  }
}
