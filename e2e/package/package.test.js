// The Debian package (scripts/package) installed on this machine: its files, the installed
// service, the installed desktop app started as WebDriver starts it and as a desktop starts it
// from its entry, and removal, which takes the programs and leaves the user's data.
import { test, expect } from "@playwright/test";
import { By } from "selenium-webdriver";
import { execFile, execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { holdDefaultPort, defaultServicePort } from "../support/default-port.js";
import { top } from "../support/service.js";
import { closeWindow, privateUser, until, waitForWindow } from "../shell/support.js";
import { driveBinary } from "../shell-bridge/support.js";

const run = promisify(execFile);
const appId = /^APP_IDENTIFIER=(.*)$/m.exec(
  readFileSync(path.join(top, "settings.env"), "utf8"),
)[1];
const packageDir = path.resolve(top, process.env.TARVEL_BUILD_DIR ?? "build");
const debs = existsSync(packageDir)
  ? readdirSync(packageDir)
      .filter((name) => /^tarvel-budget_.*_amd64\.deb$/.test(name))
      .map((name) => path.join(packageDir, name))
  : [];

const program = "/usr/bin/tarvel-budget";
const serviceProgram = "/usr/bin/tarvel-budget-service";
const desktopEntry = `/usr/share/applications/${appId}.desktop`;
const clientFolder = "/usr/share/tarvel-budget/client";
const iconSizes = [16, 22, 24, 32, 48, 64, 128, 256, 512];
const installed = [
  program,
  serviceProgram,
  desktopEntry,
  `${clientFolder}/index.html`,
  ...iconSizes.map((n) => `/usr/share/icons/hicolor/${n}x${n}/apps/${appId}.png`),
  `/usr/share/icons/hicolor/scalable/apps/${appId}.svg`,
  "/usr/share/man/man1/tarvel-budget.1.gz",
  "/usr/share/man/man1/tarvel-budget-service.1.gz",
  "/usr/share/doc/tarvel-budget/copyright",
  "/usr/share/doc/tarvel-budget/changelog.gz",
];

// dpkg needs root: CI runs as root; elsewhere only with sudo that asks no password.
const asRoot = (() => {
  if (process.getuid() === 0) return [];
  try {
    execFileSync("sudo", ["-n", "true"], { stdio: "ignore" });
    return ["sudo", "-n"];
  } catch {
    return null;
  }
})();
function dpkg(...args) {
  const [command, ...rest] = [...asRoot, "dpkg", ...args];
  return run(command, rest);
}
async function packageInstalled() {
  try {
    const { stdout } = await run("dpkg-query", ["-W", "-f=${Status}", "tarvel-budget"]);
    return stdout.includes("install ok installed");
  } catch {
    return false;
  }
}

test.skip(asRoot === null, "installing a package needs root or sudo without a password");
test.skip(!process.env.DISPLAY, "needs an X display (scripts/test runs the suite in xvfb-run)");
test.describe.configure({ mode: "serial" });
// WebKit starts afresh in two of these tests; on a busy machine that takes a while.
test.setTimeout(120_000);

test.beforeAll(async () => {
  expect(debs, `one package in ${packageDir} (scripts/package makes it)`).toHaveLength(1);
  await dpkg("-i", debs[0]);
});
test.afterAll(async () => {
  if (await packageInstalled()) await dpkg("-r", "tarvel-budget");
});

// One user of the installed app: private folders, with the data folder the service uses.
let user;
test.beforeAll(() => {
  user = privateUser();
});
test.afterAll(() => user.remove());
const dataFolder = () => path.join(user.env.XDG_DATA_HOME, "tarvel-budget");

test("the package puts the programs, desktop entry, icons, manual pages and documents in place", async () => {
  const missing = installed.filter((file) => !existsSync(file));
  expect(missing).toEqual([]);
  for (const file of [program, serviceProgram]) {
    expect(statSync(file).mode & 0o777, file).toBe(0o755);
  }
  // Everything in the package belongs to root.
  const { stdout: listing } = await run("dpkg-deb", ["-c", debs[0]]);
  const owners = new Set(
    listing
      .trim()
      .split("\n")
      .map((line) => line.split(/\s+/)[1]),
  );
  expect([...owners]).toEqual(["root/root"]);

  await run("desktop-file-validate", [desktopEntry]);
  const entry = readFileSync(desktopEntry, "utf8");
  expect(entry).toMatch(/^Name=Tarvel Budget$/m);
  expect(entry).toMatch(/^Exec=tarvel-budget$/m);
  expect(entry).toMatch(new RegExp(`^Icon=${appId.replaceAll(".", "\\.")}$`, "m"));
  expect(entry).toMatch(/^Categories=Office;Finance;$/m);

  // Each icon is as large as the folder it is in says.
  for (const size of iconSizes) {
    const { stdout } = await run("identify", [
      "-format",
      "%wx%h",
      `/usr/share/icons/hicolor/${size}x${size}/apps/${appId}.png`,
    ]);
    expect(stdout).toBe(`${size}x${size}`);
  }

  // The manual pages read as manual pages, with the options people look for.
  const { stdout: servicePage } = await run("man", ["-P", "cat", "tarvel-budget-service"], {
    env: { ...process.env, MANWIDTH: "200" },
  });
  for (const text of ["--config file", "--identity-ca-file file", ".backup copy.sqlite"]) {
    expect(servicePage).toContain(text);
  }
  const { stdout: appPage } = await run("man", ["-P", "cat", "tarvel-budget"], {
    env: { ...process.env, MANWIDTH: "200" },
  });
  expect(appPage).toContain("TARVEL_BUDGET_AUTOMATION");

  // The library packages the programs need come from their own links.
  const { stdout: depends } = await run("dpkg-query", ["-W", "-f=${Depends}", "tarvel-budget"]);
  expect(depends).toMatch(/libwebkit2gtk-4\.1-0/);
  expect(depends).toMatch(/libsqlite3-0/);
});

test("the installed service answers and serves the installed client without being told where it is", async () => {
  const dir = mkdtempSync(path.join(tmpdir(), "tarvel-package-"));
  const child = spawn(serviceProgram, ["--port", "0", "--db", path.join(dir, "budget.sqlite")], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  try {
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    const origin = await until(() => /listening on (http:\/\/\S+)/.exec(out)?.[1], "the service");
    const config = await fetch(`${origin}/api/auth/app-config`);
    expect(config.status).toBe(200);
    expect(await config.json()).toMatchObject({ data_file: path.join(dir, "budget.sqlite") });
    const page = await fetch(`${origin}/`);
    expect(page.status).toBe(200);
    expect(await page.text()).toBe(readFileSync(`${clientFolder}/index.html`, "utf8"));
  } finally {
    child.kill("SIGTERM");
    await exited;
    rmSync(dir, { recursive: true, force: true });
  }
});

test.describe("the installed desktop app on its built-in service address", () => {
  let giveBack;
  test.beforeAll(async () => {
    giveBack = await holdDefaultPort();
  });
  test.afterAll(async () => {
    await giveBack?.();
  });

  test("shows the client's sign-in screen", async () => {
    const session = await driveBinary(program, user.env);
    try {
      const { driver } = session;
      const heading = await until(
        async () => (await driver.findElements(By.css("#app main.signin h1")))[0],
        "the client's sign-in screen",
      );
      expect(await heading.getText()).toBe("A budget that keeps itself on track");
      const signIn = await driver.findElement(By.xpath("//button[normalize-space() = 'Start']"));
      expect(await signIn.isDisplayed()).toBe(true);
    } finally {
      await session.stop();
    }
    await nothingLeftOnDefaultPort();
    // The service keeps the user's data where the manual page says.
    expect(existsSync(path.join(dataFolder(), "budget.sqlite"))).toBe(true);
  });

  test("starts from its desktop entry as a desktop starts it, with the class the entry names", async () => {
    const entry = readFileSync(desktopEntry, "utf8");
    const exec = /^Exec=(.*)$/m.exec(entry)[1].split(" ");
    const wmClass = /^StartupWMClass=(.*)$/m.exec(entry)[1];
    // A desktop finds the program on its PATH; the user's own folders stay private.
    const child = spawn(exec[0], exec.slice(1), {
      env: { ...user.env, PATH: "/usr/bin:/bin" },
      stdio: "ignore",
    });
    const exited = new Promise((resolve) => child.on("exit", resolve));
    try {
      const [id] = await waitForWindow(child.pid);
      const { stdout } = await run("xprop", ["-id", id, "WM_CLASS"]);
      const classes = [...stdout.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
      expect(classes).toContain(wmClass);
      await closeWindow(id);
      expect(await exited).toBe(0);
    } finally {
      if (child.exitCode === null) child.kill("SIGTERM");
      await exited;
    }
    await nothingLeftOnDefaultPort();
  });
});

test("removing the package takes the programs and leaves the user's data", async () => {
  await dpkg("-r", "tarvel-budget");
  const left = installed.filter((file) => existsSync(file));
  expect(left).toEqual([]);
  expect(existsSync(clientFolder)).toBe(false);
  expect(existsSync(path.join(dataFolder(), "budget.sqlite"))).toBe(true);
});

// The app starts the installed service itself when nothing answers at its built-in address;
// once the app has ended, the service it started has ended too.
async function nothingLeftOnDefaultPort() {
  await until(async () => {
    try {
      await fetch(`http://127.0.0.1:${defaultServicePort}/api/auth/app-config`);
      return false;
    } catch {
      return true;
    }
  }, "the app's service to end");
}
