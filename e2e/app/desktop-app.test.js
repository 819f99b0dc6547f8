// The whole desktop app in the real shell under Xvfb, driven through WebDriver, from a fresh
// data folder: the shell starts the local service itself, the person creates a Tarvel ID in the
// sign-in window against a real OpenID Connect provider over https, sets the budget up, imports a
// statement, answers the AI, plans, looks ahead, exports through the Save As dialog and signs out.
// The README's pictures are this test's screenshots.
import { test, expect } from "@playwright/test";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { promisify } from "node:util";
import { defaultServicePort, holdDefaultPort, portAnswers } from "../support/default-port.js";
import { startIdentityProvider, testCertificate } from "../support/identity-provider.js";
import { privateUser, until } from "../shell/support.js";
import { driveBinary, idpShellBinary, otherWindows, xdotool } from "../shell-bridge/support.js";
import { firstHour, writeStatement } from "./scenario.js";
import { webdriverUi } from "./hosts.js";

test.skip(!process.env.DISPLAY, "needs an X display (scripts/test runs the suite in xvfb-run)");
test.skip(
  !existsSync(idpShellBinary),
  `the sign-in test build of the shell is not at ${idpShellBinary}`,
);
test.setTimeout(600_000);

const serviceOrigin = `http://127.0.0.1:${defaultServicePort}`;
const person = { name: "Alex Morgan", email: "alex@example.com", password: "a long pass phrase" };
let user, provider, session, releasePort;

const run = promisify(execFile);

// The visible windows titled as the main window, by any process.
async function mainWindows() {
  try {
    const { stdout } = await run("xdotool", [
      "search",
      "--onlyvisible",
      "--name",
      "^Tarvel Budget$",
    ]);
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool answers 1 when nothing matches
  }
}

test.beforeAll(async () => {
  releasePort = await holdDefaultPort();
  user = privateUser();
  const certificate = await testCertificate(user.root);
  const client = {
    id: "tarvel-budget-desktop",
    secret: "desktop-secret-for-this-test",
    redirects: ["http://127.0.0.1:53684/callback"],
  };
  provider = await startIdentityProvider(certificate, { client });
  // The user's own service settings: the local service signs in with this provider.
  const settings = path.join(user.env.XDG_CONFIG_HOME, "tarvel-budget");
  mkdirSync(settings, { recursive: true });
  writeFileSync(path.join(settings, "client-secret"), client.secret, { mode: 0o600 });
  writeFileSync(
    path.join(settings, "service.conf"),
    [
      "# Sign in with the test's Tarvel ID",
      `issuer = ${provider.origin}`,
      `client-id = ${client.id}`,
      "client-secret-file = client-secret",
      `identity-ca-file = ${certificate.cert}`,
      "",
    ].join("\n"),
  );
  user.env.TARVEL_BUDGET_TEST_CERTIFICATE = certificate.cert;
});

test.afterAll(async () => {
  await session?.stop();
  await provider?.close();
  await until(async () => !(await portAnswers(defaultServicePort)), "the app's service to stop");
  await user?.remove();
  await releasePort?.();
});

async function start(env = user.env) {
  session = await driveBinary(idpShellBinary, env);
  return session.driver;
}

async function stop() {
  await session.stop();
  session = undefined;
  // The service the app started ends with it.
  await until(async () => !(await portAnswers(defaultServicePort)), "the app's service to stop");
}

test("first start to sign-out, then a start still signed out and a second start", async () => {
  expect(await portAnswers(defaultServicePort)).toBe(false);
  let driver = await start();
  const shots = test.info().outputPath("screens");
  let ui = webdriverUi(driver, { shots, serviceOrigin });

  // First start: no service was running; the app started one with a fresh database.
  await ui.see("Sign in with Tarvel ID");
  await ui.shot("sign-in");
  expect(existsSync(path.join(user.env.XDG_DATA_HOME, "tarvel-budget", "budget.sqlite"))).toBe(
    true,
  );

  // A new Tarvel ID, made in the sign-in window on the provider's own pages.
  await ui.click("Create a free Tarvel ID");
  const [window] = await until(async () => {
    const windows = await otherWindows();
    return windows.length > 0 ? windows : null;
  }, "the sign-in window");
  expect(window.name).toBe("Sign in to Tarvel Budget");
  await until(
    () => provider.requests.some((r) => r.path === "/authorize" && r.query.prompt === "create"),
    "the provider's account-creation page",
  );
  await xdotool("windowfocus", "--sync", window.id);
  await until(
    () => provider.requests.some((r) => r.path === "/shown"),
    "the form to take the keys",
  );
  await xdotool("type", "--delay", "15", person.name);
  await xdotool("key", "Tab");
  await xdotool("type", "--delay", "15", person.email);
  await xdotool("key", "Tab");
  await xdotool("type", "--delay", "15", person.password);
  await xdotool("key", "Return");
  await until(async () => (await otherWindows()).length === 0, "the sign-in window to close");
  const authorised = provider.requests.find((r) => r.path === "/authorize").query;
  expect(authorised.redirect_uri).toBe("http://127.0.0.1:53684/callback");
  expect(authorised.code_challenge_method).toBe("S256");
  expect(provider.accounts.get(person.email)?.name).toBe(person.name);

  const statement = writeStatement(user.root);
  await firstHour(ui, { statement });
  expect(provider.requests.filter((r) => r.path === "/token")).toHaveLength(1);

  // The export goes through the system's Save As dialog to the place typed into it.
  const target = path.join(user.root, "my-transactions.csv");
  await ui.click("Export");
  const [dialog] = await until(async () => {
    const windows = await otherWindows();
    return windows.length > 0 ? windows : null;
  }, "the Save As dialog");
  await xdotool("windowfocus", "--sync", dialog.id);
  await xdotool("key", "--clearmodifiers", "ctrl+a");
  await xdotool("type", "--delay", "15", target);
  await xdotool("key", "Return");
  await until(() => existsSync(target) && readFileSync(target, "utf8").includes("\n"), "the file");
  await until(async () => (await otherWindows()).length === 0, "the dialog to close");
  const lines = readFileSync(target, "utf8").trim().split("\n");
  expect(lines).toHaveLength(statement.count + 1);
  expect(lines.filter((l) => l.includes("NETFLIX.COM"))).toHaveLength(4);

  // Closed and opened again in the dark: still signed in, the token kept by the webview.
  await stop();
  const gtk = path.join(user.env.XDG_CONFIG_HOME, "gtk-3.0");
  mkdirSync(gtk, { recursive: true });
  writeFileSync(
    path.join(gtk, "settings.ini"),
    "[Settings]\ngtk-application-prefer-dark-theme=1\n",
  );
  driver = await start();
  ui = webdriverUi(driver, { shots, serviceOrigin });
  for (const hash of ["#/home", "#/review", "#/budget", "#/plan", "#/forecast", "#/transactions"]) {
    await ui.go(hash);
    await ui.shot(`dark-${hash.slice(2)}`);
  }
  expect(
    await driver.executeScript('return matchMedia("(prefers-color-scheme: dark)").matches'),
  ).toBe(true);

  // Sign-out ends the session on the service as well.
  const token = await driver.executeScript('return localStorage.getItem("tarvel-budget-token")');
  expect(token).toBeTruthy();
  await ui.click("Your account");
  await ui.click("Sign out", "menu");
  await ui.see("Sign in with Tarvel ID");
  const me = await fetch(`${serviceOrigin}/api/me`, {
    headers: { Authorization: `Bearer ${token}` },
  });
  expect(me.status).toBe(401);
  await stop();

  // Started again: still signed out.
  driver = await start();
  ui = webdriverUi(driver, { shots, serviceOrigin });
  await ui.see("Sign in with Tarvel ID");
  await ui.shot("signed-out");

  // A second start hands over to the running copy, which brings its window back, and ends.
  const windows = await mainWindows();
  expect(windows).toHaveLength(1);
  const [main] = windows;
  await xdotool("windowunmap", "--sync", main);
  expect(await mainWindows()).toEqual([]);
  const second = spawn(idpShellBinary, [], { env: user.env, stdio: "ignore" });
  expect(await new Promise((resolve) => second.on("exit", resolve))).toBe(0);
  await until(async () => (await mainWindows()).includes(main) || null, "the window to come back");
});
