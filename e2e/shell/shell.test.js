// The real desktop shell under the ambient X display (scripts/test runs the suite in xvfb-run):
// the page from the app-local origin, its content security policy, single instance and the end
// of the program when its window closes.
import { test, expect } from "@playwright/test";
import { createServer } from "node:http";
import { existsSync } from "node:fs";
import path from "node:path";
import { clientDist } from "../support/service.js";
import {
  argbPixels,
  closeWindow,
  driveShell,
  privateUser,
  screenshot,
  shellBinary,
  startShell,
  until,
  waitForWindow,
  windowIcons,
  windowsOf,
} from "./support.js";

test.skip(!process.env.DISPLAY, "needs an X display (scripts/test runs the suite in xvfb-run)");
test.skip(!existsSync(shellBinary), `the shell is not built at ${shellBinary}`);

// Each test starts WebKit afresh; on a busy machine that takes a while.
test.setTimeout(120_000);

let user;
test.beforeEach(() => {
  user = privateUser();
});
test.afterEach(() => user.remove());

test("the main window shows the client page from the app-local origin", async () => {
  const testInfo = test.info();
  const shell = startShell(user.env);
  try {
    const [id] = await waitForWindow(shell.child.pid);
    expect(id).toBeTruthy();
    const file = testInfo.outputPath("main-window.png");
    // The page has drawn once the screen holds more than the window's plain background.
    const colours = await until(async () => {
      const count = await screenshot(file);
      return count > 20 ? count : 0;
    }, "the page to draw");
    expect(colours).toBeGreaterThan(20);
    await testInfo.attach("main window", { path: file, contentType: "image/png" });
  } finally {
    shell.child.kill("SIGTERM");
    await shell.exited;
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

// A local http server that answers any request with CORS for the app-local origin, so that only
// the content security policy can stop a fetch to it; it counts the requests it gets.
async function corsServer(port) {
  const hits = [];
  const server = createServer((request, response) => {
    hits.push(request.url);
    response.writeHead(200, {
      "Access-Control-Allow-Origin": "tarvel://localhost",
      "Content-Type": "application/json",
    });
    response.end("{}");
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    hits,
    close: () => new Promise((resolve) => server.close(resolve)),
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
