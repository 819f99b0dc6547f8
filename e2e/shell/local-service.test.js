// The real desktop shell under the ambient X display with the local budget service: with nothing
// on the built-in service port the app starts the service for the user, the page reaches it and
// local sign-in works, and the service ends with the app; a service already running there is used
// and left running.
import { test, expect } from "@playwright/test";
import { By } from "selenium-webdriver";
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { defaultServicePort, holdDefaultPort } from "../support/default-port.js";
import { serviceBinary, startService } from "../support/service.js";
import {
  closeWindow,
  driveShell,
  portAnswers,
  privateUser,
  shellBinary,
  startShell,
  until,
  waitForWindow,
} from "./support.js";

test.skip(!process.env.DISPLAY, "needs an X display (scripts/test runs the suite in xvfb-run)");
test.skip(!existsSync(shellBinary), `the shell is not built at ${shellBinary}`);
test.skip(!existsSync(serviceBinary), `the service is not built at ${serviceBinary}`);

// Each test starts WebKit afresh; on a busy machine that takes a while.
test.setTimeout(180_000);

const origin = `http://127.0.0.1:${defaultServicePort}`;

let user;
let givePortBack;
test.beforeEach(async () => {
  user = privateUser();
  givePortBack = await holdDefaultPort();
  expect(await portAnswers(defaultServicePort), `nothing may answer at ${origin}`).toBe(false);
});
test.afterEach(async () => {
  await givePortBack?.();
  givePortBack = undefined;
  await user.remove();
});

// Waits for one of the client's full-page screens (sign-in, terms, set-up) with this title. Read
// in one script, as the client redraws these screens in place between two WebDriver calls.
async function screenTitled(driver, title) {
  await until(async () => {
    const shown = await driver.executeScript(
      `const heading = document.querySelector("#app main.signin h1");
       return heading ? heading.textContent : null;`,
    );
    return shown === title;
  }, `the screen "${title}"`);
}

// The client's sign-in screen, once the page has asked the service who is signed in.
const signInScreen = (driver) => screenTitled(driver, "A budget that keeps itself on track");

const userDatabase = () => path.join(user.env.XDG_DATA_HOME, "tarvel-budget", "budget.sqlite");

test("with nothing on the service port the app starts the service; local sign-in gets past the sign-in screen", async () => {
  const testInfo = test.info();
  const session = await driveShell(user.env);
  try {
    const { driver } = session;
    await signInScreen(driver);
    const texts = await driver.findElement(By.css("#app")).getText();
    expect(texts).not.toContain("Check your connection");
    expect(await portAnswers(defaultServicePort)).toBe(true);

    await driver.findElement(By.xpath("//button[normalize-space() = 'Start']")).click();
    // Signed in: the new user accepts the terms and sets up a budget, which the service keeps;
    // then the app's pages show.
    await screenTitled(driver, "Before you start");
    await driver.findElement(By.css("#terms-ok")).click();
    await driver.findElement(By.xpath("//button[normalize-space() = 'Continue']")).click();
    await screenTitled(driver, "Set up your budget");
    await driver.findElement(By.xpath("//button[normalize-space() = 'Create my budget']")).click();
    await until(
      async () => (await driver.findElements(By.css("nav.side[aria-label='Pages']"))).length > 0,
      "the app's pages",
    );
    expect(await driver.findElements(By.css("#app main.signin"))).toEqual([]);
    // The service keeps the user's data in the user's own data folder.
    expect(existsSync(userDatabase())).toBe(true);

    const file = testInfo.outputPath("signed-in.png");
    writeFileSync(file, await driver.takeScreenshot(), "base64");
    await testInfo.attach("signed in", { path: file, contentType: "image/png" });
  } finally {
    await session.stop();
  }
  // Nothing stays behind once the app has gone.
  await until(async () => !(await portAnswers(defaultServicePort)), "the service to end");
});

test("the service the app started ends with the app when its window closes", async () => {
  const started = Date.now();
  const shell = startShell(user.env);
  try {
    const [id] = await waitForWindow(shell.child.pid);
    // The service's own output goes to the app's error stream.
    await until(
      () => shell.stderr().includes(`listening on ${origin}`),
      "the service to say where it listens",
    );
    test.info().annotations.push({
      type: "measured",
      description: `window up ${Date.now() - started} ms after start`,
    });
    expect(await portAnswers(defaultServicePort)).toBe(true);
    expect(readdirSync(path.join(user.env.XDG_DATA_HOME, "tarvel-budget"))).toContain(
      "budget.sqlite",
    );

    await closeWindow(id);
    expect(await shell.exited).toBe(0);
    expect(await portAnswers(defaultServicePort)).toBe(false);
  } finally {
    if (shell.child.exitCode === null) shell.child.kill("SIGTERM");
    await shell.exited;
  }
});

test("a service that cannot start leaves the page saying it can't reach Tarvel Budget", async () => {
  // The user's own configuration names an option the service does not know: it ends at once.
  const folder = path.join(user.env.XDG_CONFIG_HOME, "tarvel-budget");
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, "service.conf"), "colour = blue\n");
  const session = await driveShell(user.env);
  try {
    await screenTitled(session.driver, "Can't reach Tarvel Budget");
    expect(await portAnswers(defaultServicePort)).toBe(false);
  } finally {
    await session.stop();
  }
});

test("a service already running on the port is used and left running after the app ends", async () => {
  const service = await startService({ args: ["--port", String(defaultServicePort)] });
  try {
    expect(service.origin).toBe(origin);
    const session = await driveShell(user.env);
    try {
      await signInScreen(session.driver);
    } finally {
      await session.stop();
    }

    const shell = startShell(user.env);
    const [id] = await waitForWindow(shell.child.pid);
    await closeWindow(id);
    expect(await shell.exited).toBe(0);
    expect(shell.stderr()).not.toContain("listening on");
    // The app started no service of its own: nothing was made in the user's data folder.
    expect(existsSync(path.join(user.env.XDG_DATA_HOME, "tarvel-budget"))).toBe(false);
    expect(await portAnswers(defaultServicePort)).toBe(true);
  } finally {
    await service.stop();
  }
});
