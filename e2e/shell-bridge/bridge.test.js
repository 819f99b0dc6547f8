// The real shell's bridge under the ambient X display (scripts/test runs the suite in xvfb-run):
// the page's calls, the real Save As dialog, outside links going to the system's default handler,
// and the sign-in window against a small identity provider over https.
import { test, expect } from "@playwright/test";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { By } from "selenium-webdriver";
import { closeWindow, privateUser, shellBinary, until } from "../shell/support.js";
import {
  call,
  driveBinary,
  identityProvider,
  idpShellBinary,
  localhostCertificate,
  otherWindows,
  outcome,
  recordingDefaultHandler,
  startCall,
  xdotool,
} from "./support.js";
import { holdDefaultPort } from "../support/default-port.js";

test.skip(!process.env.DISPLAY, "needs an X display (scripts/test runs the suite in xvfb-run)");

// Each test starts WebKit afresh; on a busy machine that takes a while.
test.setTimeout(180_000);

let user;
let session;
// The app starts a service on its built-in port when nothing answers there: the tests take turns.
let givePortBack;
test.beforeEach(async () => {
  givePortBack = await holdDefaultPort();
  user = privateUser();
});
test.afterEach(async () => {
  await session?.stop();
  session = undefined;
  await givePortBack?.();
  // The webview's helper processes may still be writing their caches for a moment.
  await until(() => {
    try {
      user.remove();
      return true;
    } catch {
      return false;
    }
  }, "the test's folders to go");
});

const pageAddress = (driver) => driver.executeScript("return location.href");

test.describe("the main window", () => {
  test.skip(!existsSync(shellBinary), `the shell is not built at ${shellBinary}`);

  test("the page calls app_info and app_ready through the bridge", async () => {
    session = await driveBinary(shellBinary, user.env);
    const { driver } = session;
    expect(await driver.executeScript("return window.__tarvelDesktop")).toBe(true);
    expect(await call(driver, "app_info")).toEqual({
      ok: true,
      value: { version: "1.0.0", platform: "linux" },
    });
    expect(await call(driver, "app_ready")).toEqual({ ok: true, value: null });
    expect(await call(driver, "app_ready")).toEqual({ ok: true, value: null });
    expect(await call(driver, "no_such_command")).toEqual({
      ok: false,
      error: "unknown command no_such_command",
    });
    expect(await call(driver, "save_file", { name: "x.csv", bytes: [1, 256] })).toEqual({
      ok: false,
      error:
        'invalid argument "bytes" of command save_file: expected an array of integers from 0 to 255',
    });
  });

  test("save_file writes the bytes to the path typed into the Save As dialog", async () => {
    session = await driveBinary(shellBinary, user.env);
    const { driver } = session;
    const target = path.join(user.root, "export.csv");
    const bytes = [...Buffer.from("date,amount\n2026-03-01,-1250\n"), 0, 255];
    await startCall(driver, "save", "save_file", { name: "Transactions: March?.csv", bytes });

    const [dialog] = await until(async () => {
      const windows = await otherWindows();
      return windows.length > 0 ? windows : null;
    }, "the Save As dialog");
    // The name field has the focus and holds the cleaned name; a whole path replaces it.
    await xdotool("windowfocus", "--sync", dialog.id);
    await xdotool("key", "--clearmodifiers", "ctrl+a");
    await xdotool("type", "--delay", "20", target);
    await xdotool("key", "Return");

    expect(await outcome(driver, "save")).toEqual({ ok: true, value: null });
    expect([...readFileSync(target)]).toEqual(bytes);
  });

  test("outside https and mailto links reach the default handler and the page stays", async () => {
    const opened = recordingDefaultHandler(user);
    session = await driveBinary(shellBinary, user.env);
    const { driver } = session;
    const start = await pageAddress(driver);
    expect(start).toBe("tarvel://localhost/index.html");

    // Real clicks on links put into the page (a click by script would be no user gesture, and
    // WebKit would drop its new-window request before the shell sees it).
    const click = async (href, target) => {
      await driver.executeScript(
        `const a = document.createElement("a");
         a.id = "outside-link";
         a.href = arguments[0];
         if (arguments[1]) a.target = arguments[1];
         a.textContent = "outside link";
         a.style.cssText = "position:fixed;top:10px;left:10px;z-index:99999;font-size:30px";
         document.body.append(a);`,
        href,
        target,
      );
      await driver.findElement(By.id("outside-link")).click();
      await driver.executeScript('document.getElementById("outside-link").remove()');
    };
    await click("https://www.tarvel.example/privacy");
    await click("mailto:help@tarvel.example?subject=Budget");
    await click("https://id.tarvel.example/account", "_blank");
    await click("file:///etc/hostname");
    expect(await call(driver, "open_external", { url: "tel:+441234567890" })).toEqual({
      ok: true,
      value: null,
    });

    await until(() => opened().length >= 3, "the default handler to record three addresses");
    expect(opened()).toEqual([
      "https://www.tarvel.example/privacy",
      "mailto:help@tarvel.example?subject=Budget",
      "https://id.tarvel.example/account",
    ]);
    expect(await pageAddress(driver)).toBe(start);
    expect(await otherWindows()).toEqual([]);
  });

  test("a command name or arguments text with a NUL character in it counts whole", async () => {
    const opened = recordingDefaultHandler(user);
    session = await driveBinary(shellBinary, user.env);
    const { driver } = session;
    expect(await call(driver, "app_info\u0000x")).toEqual({
      ok: false,
      error: "unknown command app_info\ufffdx",
    });
    expect(
      await call(driver, "open_external\u0000zzz", { url: "https://www.tarvel.example/name" }),
    ).toEqual({ ok: false, error: "unknown command open_external\ufffdzzz" });
    // The bridge object always sends whole JSON; a page script can post any text itself.
    const posted = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.tarvel
         .postMessage({ command: "open_external", args: arguments[0] })
         .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: error.message }));`,
      '{"url":"https://www.tarvel.example/arguments"}\u0000anything',
    );
    expect(posted).toEqual({
      ok: false,
      error: "the arguments of command open_external must be an object",
    });
    // A call made whole reaches the default handler, and only it.
    expect(
      await call(driver, "open_external", { url: "https://www.tarvel.example/whole" }),
    ).toEqual({
      ok: true,
      value: null,
    });
    await until(() => opened().length > 0, "the default handler to record an address");
    expect(opened()).toEqual(["https://www.tarvel.example/whole"]);
  });
});

test.describe("the sign-in window", () => {
  test.skip(
    !existsSync(idpShellBinary),
    `the shell with "localhost" as its identity host is not built at ${idpShellBinary}`,
  );

  let provider;
  test.beforeEach(async () => {
    const certificate = await localhostCertificate(user.root);
    provider = await identityProvider(certificate, "http://127.0.0.1:53684/callback");
    user.env.TARVEL_BUDGET_TEST_CERTIFICATE = certificate.cert;
  });
  test.afterEach(() => provider.close());

  test("the provider's redirect to the loopback address is caught and answered", async () => {
    session = await driveBinary(idpShellBinary, user.env);
    const { driver } = session;
    await startCall(driver, "signin", "sign_in", {
      url: `${provider.origin}/authorize?client_id=desktop&state=st-42`,
    });
    const answer = await outcome(driver, "signin", 90_000);
    expect(answer).toEqual({
      ok: true,
      value: "http://127.0.0.1:53684/callback?code=c0de-123&state=st-42",
    });
    expect(provider.requests).toEqual(["/authorize?client_id=desktop&state=st-42"]);
    await until(async () => (await otherWindows()).length === 0, "the sign-in window to close");
    expect(await pageAddress(driver)).toBe("tarvel://localhost/index.html");
  });

  test("of three quick sign_in calls the newest gets the window; the others are cancelled", async () => {
    session = await driveBinary(idpShellBinary, user.env);
    const { driver } = session;
    // One script, so the three calls reach the shell together, as a triple click would send them.
    await driver.executeScript(
      `window.__calls = {};
       ["one", "two", "three"].forEach((key, i) =>
         window.__tarvelBridge.invoke("sign_in", { url: arguments[i] }).then(
           (value) => { window.__calls[key] = { ok: true, value }; },
           (error) => { window.__calls[key] = { ok: false, error: String(error && error.message) }; }));`,
      `${provider.origin}/wait?call=one`,
      `${provider.origin}/wait?call=two`,
      `${provider.origin}/authorize?client_id=desktop&state=three`,
    );
    const cancelled = { ok: false, error: "Sign-in was cancelled." };
    expect(await outcome(driver, "one")).toEqual(cancelled);
    expect(await outcome(driver, "two")).toEqual(cancelled);
    expect(await outcome(driver, "three", 90_000)).toEqual({
      ok: true,
      value: "http://127.0.0.1:53684/callback?code=c0de-123&state=three",
    });
    await until(async () => (await otherWindows()).length === 0, "the sign-in window to close");
  });

  test("closing the sign-in window answers that sign-in was cancelled", async () => {
    session = await driveBinary(idpShellBinary, user.env);
    const { driver } = session;
    await startCall(driver, "signin", "sign_in", { url: `${provider.origin}/wait` });
    const [window] = await until(async () => {
      const windows = await otherWindows();
      return windows.length > 0 ? windows : null;
    }, "the sign-in window");
    expect(window.name).toBe("Sign in to Tarvel Budget");
    await until(() => provider.requests.length > 0, "the provider's page to load");
    await closeWindow(window.id);
    expect(await outcome(driver, "signin")).toEqual({
      ok: false,
      error: "Sign-in was cancelled.",
    });
    expect(await call(driver, "sign_in", { url: "https://tarvel.example/authorize" })).toEqual({
      ok: false,
      error: "That sign-in address isn't Tarvel ID.",
    });
  });
});
