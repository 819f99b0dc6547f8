// The real desktop shell under the ambient X display (scripts/test runs the suite in xvfb-run):
// the client booting from the app-local origin, the window's icon, the page's content security
// policy, single instance and the end of the program when its window closes.
import { test, expect } from "@playwright/test";
import { By } from "selenium-webdriver";
import { createServer } from "node:http";
import { existsSync, writeFileSync } from "node:fs";
import path from "node:path";
import { clientDist } from "../support/service.js";
import {
  argbPixels,
  closeWindow,
  driveShell,
  privateUser,
  shellBinary,
  startShell,
  until,
  waitForWindow,
  windowIcons,
  windowsOf,
} from "./support.js";
import { holdDefaultPort } from "../support/default-port.js";

test.skip(!process.env.DISPLAY, "needs an X display (scripts/test runs the suite in xvfb-run)");
test.skip(!existsSync(shellBinary), `the shell is not built at ${shellBinary}`);

// Each test starts WebKit afresh; on a busy machine that takes a while.
test.setTimeout(120_000);

// The app starts a service on its built-in port when nothing answers there, and some of these
// tests answer on it themselves: they take the port's turn.
let user, givePortBack;
test.beforeEach(async () => {
  givePortBack = await holdDefaultPort();
  user = privateUser();
});
test.afterEach(async () => {
  await user.remove();
  await givePortBack?.();
});

test("the main window boots the client from the app-local origin", async () => {
  const testInfo = test.info();
  // The build's service origin, answering that nobody is signed in.
  const service = await corsServer(8750, (url) =>
    url === "/api/me" ? [401, { error: "Not signed in." }] : [404, { error: "Not found." }],
  ).catch((error) => {
    throw new Error(`port 8750 (the built-in service origin) is taken: ${error.message}`);
  });
  const session = await driveShell(user.env);
  try {
    const { driver } = session;
    expect(await driver.getCurrentUrl()).toBe("tarvel://localhost/index.html");
    // The client's own boot: it asked the service who is signed in and put its sign-in screen
    // where the page's boot logo was. An error page has none of this.
    const heading = await until(
      async () => (await driver.findElements(By.css("#app main.signin h1")))[0],
      "the client's sign-in screen",
    );
    expect(await heading.getText()).toBe("A budget that keeps itself on track");
    const signIn = await driver.findElement(
      By.xpath("//button[normalize-space() = 'Sign in with Tarvel ID']"),
    );
    expect(await signIn.isDisplayed()).toBe(true);
    expect(await driver.findElements(By.css("#app .boot"))).toEqual([]);
    expect(service.hits).toContain("/api/me");

    // What the webview shows, for a person to look at.
    const file = testInfo.outputPath("main-window.png");
    writeFileSync(file, await driver.takeScreenshot(), "base64");
    await testInfo.attach("main window", { path: file, contentType: "image/png" });
  } finally {
    await session.stop();
    await service.close();
  }
});

test("the main window carries the application icon from the packaged client files", async () => {
  const shell = startShell(user.env);
  try {
    const [id] = await waitForWindow(shell.child.pid);
    const icons = await until(async () => {
      const offered = await windowIcons(id);
      return offered.length > 0 ? offered : null;
    }, "the window's icon");
    const icon = icons.find(({ width, height }) => width === 192 && height === 192);
    expect(icon, "an icon of 192 by 192 pixels").toBeTruthy();
    const packaged = await argbPixels(path.join(clientDist, "img/icon-192.png"));
    expect(icon.argb.length).toBe(packaged.length);
    const differing = icon.argb.filter((pixel, i) => pixel !== packaged[i]).length;
    expect(differing).toBe(0);
  } finally {
    shell.child.kill("SIGTERM");
    await shell.exited;
  }
});

test("a second start exits 0 and leaves one window; closing it ends the program with 0", async () => {
  const first = startShell(user.env);
  const [id] = await waitForWindow(first.child.pid);

  const second = startShell(user.env);
  expect(await second.exited).toBe(0);
  expect(second.stderr()).toBe("");
  expect(await windowsOf(first.child.pid)).toEqual([id]);
  expect(first.child.exitCode).toBeNull();

  await closeWindow(id);
  expect(await first.exited).toBe(0);

  // With the first copy gone, a new start is a first copy again and opens its window.
  const third = startShell(user.env);
  await waitForWindow(third.child.pid, "the new copy's window");
  third.child.kill("SIGTERM");
  await third.exited;
});

// A local http server that answers with CORS for the app-local origin (preflights included), so
// that only the content security policy can stop a fetch to it; it counts the requests it gets.
// `answer` gives the status and JSON body for a request's address (200 and {} by default).
async function corsServer(port, answer = () => [200, {}]) {
  const hits = [];
  const server = createServer((request, response) => {
    const cors = {
      "Access-Control-Allow-Origin": "tarvel://localhost",
      "Access-Control-Allow-Headers": "Authorization, Content-Type",
    };
    if (request.method === "OPTIONS") {
      response.writeHead(204, cors);
      response.end();
      return;
    }
    hits.push(request.url);
    const [status, body] = answer(request.url);
    response.writeHead(status, { ...cors, "Content-Type": "application/json" });
    response.end(JSON.stringify(body));
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    hits,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}

test("the page's policy lets fetches reach the service origin and stops all others", async () => {
  // The build's service origin, as the policy names it.
  const service = await corsServer(8750).catch((error) => {
    throw new Error(`port 8750 (the built-in service origin) is taken: ${error.message}`);
  });
  const outside = await corsServer(0);
  const session = await driveShell(user.env);
  try {
    const { driver } = session;
    expect(await driver.getCurrentUrl()).toBe("tarvel://localhost/index.html");
    const result = await driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const blocked = [];
       document.addEventListener("securitypolicyviolation", (e) => blocked.push(e.blockedURI));
       const attempt = (url) => fetch(url).then((r) => "status " + r.status, () => "failed");
       Promise.all([attempt(arguments[0] + "/outside"), attempt(arguments[1] + "/api/me")])
         .then(([outside, service]) => setTimeout(() => done({ outside, service, blocked,
           origin: location.origin, desktop: window.__tarvelDesktop === true }), 200));`,
      outside.origin,
      service.origin,
    );
    expect(result.origin).toBe("tarvel://localhost");
    expect(result.desktop).toBe(true);
    expect(result.outside).toBe("failed");
    expect(result.blocked.some((uri) => uri.startsWith(outside.origin))).toBe(true);
    expect(outside.hits).toEqual([]);
    expect(result.service).toBe("status 200");
    expect(service.hits).toContain("/api/me");
  } finally {
    await session.stop();
    await outside.close();
    await service.close();
  }
});
