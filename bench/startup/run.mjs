// Start-up benchmark of the desktop shell against a bare WebKitGTK window showing the same page
// (bench/startup/bare_window.cpp), measured in the same run, turn about:
//   - start to DOMContentLoaded: from the process's start (/proc) to the page's
//     domContentLoadedEventEnd (read through WebDriver);
//   - peak memory: the largest sum of PSS (and of RSS) over the process and all its descendants
//     (WebKit's web and network processes), sampled every 50 ms until 2 s after DOMContentLoaded.
// Prints medians and the shell's ratios to the baseline. Not a test.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" node bench/startup/run.mjs [runs]
// with TARVEL_BUILD_DIR (default build) and TARVEL_CLIENT_DIST (default client-dist) as for the
// end-to-end tests.
/* global process, console, setTimeout, URL */
import { readFileSync, readdirSync, mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

const top = fileURLToPath(new URL("../..", import.meta.url));
const buildDir = path.resolve(top, process.env.TARVEL_BUILD_DIR ?? "build");
const clientDist = path.resolve(top, process.env.TARVEL_CLIENT_DIST ?? "client-dist");
const runs = Number(process.argv[2] ?? 5);

const subjects = [
  {
    name: "shell",
    browserName: "Tarvel Budget",
    binary: path.join(buildDir, "shell/tarvel-budget"),
    args: [],
  },
  {
    name: "bare window",
    browserName: "Bare WebKit Window",
    binary: path.join(buildDir, "bench/startup/tarvel-bare-window"),
    args: [clientDist],
  },
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ticksPerSecond = 100; // USER_HZ on Linux
const bootTime = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(fields[1]), start: Number(fields[19]) };
  } catch {
    return null;
  }
}

function processes() {
  const all = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(entry);
    if (s) all.push({ pid: Number(entry), ...s });
  }
  return all;
}

function descendants(root) {
  const all = processes();
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) {
      if (!tree.has(p.pid) && tree.has(p.ppid)) {
        tree.add(p.pid);
        grew = true;
      }
    }
  }
  return [...tree];
}

function memory(pids) {
  let pss = 0;
  let rss = 0;
  for (const pid of pids) {
    try {
      const text = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      pss += Number(/^Pss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
      rss += Number(/^Rss:\s+(\d+)/m.exec(text)?.[1] ?? 0);
    } catch {
      // the process has just ended
    }
  }
  return { pss, rss };
}

async function freePort() {
  const { createServer } = await import("node:net");
  return new Promise((resolve) => {
    const server = createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function measure(subject) {
  const root = mkdtempSync(path.join(tmpdir(), "tarvel-bench-"));
  mkdirSync(path.join(root, "runtime"), { mode: 0o700 });
  const env = {
    ...process.env,
    TARVEL_BUDGET_AUTOMATION: "1",
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    GSETTINGS_BACKEND: "memory",
  };
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: "ignore",
  });
  await sleep(300);

  // Sample memory from the moment the program appears until told to stop.
  let pid = null;
  let peak = { pss: 0, rss: 0 };
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      if (pid === null) {
        pid = processes().find((p) => p.ppid === driverProcess.pid)?.pid ?? null;
      }
      if (pid !== null) {
        const now = memory(descendants(pid));
        peak = { pss: Math.max(peak.pss, now.pss), rss: Math.max(peak.rss, now.rss) };
      }
      await sleep(50);
    }
  })();

  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({
      browserName: subject.browserName,
      "webkitgtk:browserOptions": { binary: subject.binary, args: subject.args },
    })
    .build();
  let loaded = 0;
  while (!loaded) {
    loaded = await driver.executeScript(
      "return document.readyState === 'loading' ? 0 : performance.timing.domContentLoadedEventEnd",
    );
    if (!loaded) await sleep(20);
  }
  const started = (bootTime + stat(pid).start / ticksPerSecond) * 1000;
  await sleep(2000);
  sampling = false;
  await sampler;
  const tree = descendants(pid);
  await driver.quit().catch(() => {});
  driverProcess.kill("SIGTERM");
  // Let the whole tree end before the next turn (and before its folders go).
  for (let i = 0; i < 200 && tree.some((p) => stat(p) !== null); i++) await sleep(50);
  rmSync(root, { recursive: true, force: true, maxRetries: 5 });
  return { dcl: loaded - started, pss: peak.pss / 1024, rss: peak.rss / 1024 };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const results = Object.fromEntries(subjects.map((s) => [s.name, []]));
for (let i = 0; i < runs; i++) {
  // Alternate which one goes first, so neither always gets the warmer cache.
  const order = i % 2 ? [...subjects].reverse() : subjects;
  for (const subject of order) {
    const r = await measure(subject);
    results[subject.name].push(r);
    console.log(
      `run ${i + 1} ${subject.name.padEnd(12)} start→DOMContentLoaded ${r.dcl.toFixed(0)} ms,` +
        ` peak PSS ${r.pss.toFixed(0)} MiB, peak RSS ${r.rss.toFixed(0)} MiB`,
    );
  }
}

const summary = {};
for (const [name, list] of Object.entries(results)) {
  summary[name] = {
    dcl: median(list.map((r) => r.dcl)),
    pss: median(list.map((r) => r.pss)),
    rss: median(list.map((r) => r.rss)),
  };
}
const shell = summary["shell"];
const bare = summary["bare window"];
console.log(`\nmedians over ${runs} runs each`);
for (const [name, s] of Object.entries(summary)) {
  console.log(
    `  ${name.padEnd(12)} ${s.dcl.toFixed(0)} ms, PSS ${s.pss.toFixed(0)} MiB, RSS ${s.rss.toFixed(0)} MiB`,
  );
}
console.log(`ratio shell / bare window:`);
console.log(`  start→DOMContentLoaded ${(shell.dcl / bare.dcl).toFixed(3)}`);
console.log(`  peak PSS               ${(shell.pss / bare.pss).toFixed(3)}`);
console.log(`  peak RSS               ${(shell.rss / bare.rss).toFixed(3)}`);
