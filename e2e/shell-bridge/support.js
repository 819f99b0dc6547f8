// The real shell's bridge under the ambient X display: a recording default handler for web and
// mail addresses, a WebDriver session on any build of the shell, bridge calls from the page, and
// a small identity provider over https with a certificate that only the test trusts.
import { spawn, execFile } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import path from "node:path";
import { promisify } from "node:util";
import { Builder } from "selenium-webdriver";
import { top } from "../support/service.js";
import { freePort, until } from "../shell/support.js";

const run = promisify(execFile);

// The shell built with "localhost" as its identity host, for the sign-in tests.
export const idpShellBinary = path.join(
  path.resolve(top, process.env.TARVEL_IDP_BUILD_DIR ?? "build-idp"),
  "shell/tarvel-budget",
);

// Makes the user's default handler for http, https and mailto a script that appends each
// address it gets to a file; answers a function reading the addresses so far.
export function recordingDefaultHandler(user) {
  const { XDG_DATA_HOME: data, XDG_CONFIG_HOME: config } = user.env;
  const record = path.join(user.root, "opened.txt");
  const script = path.join(user.root, "record-address");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(data, "applications"), { recursive: true });
  mkdirSync(config, { recursive: true });
  const schemes = ["x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto"];
  writeFileSync(
    path.join(data, "applications", "record-address.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Record address",
      `Exec=${script} %u`,
      `MimeType=${schemes.join(";")};`,
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  writeFileSync(
    path.join(config, "mimeapps.list"),
    ["[Default Applications]", ...schemes.map((s) => `${s}=record-address.desktop`), ""].join("\n"),
  );
  return () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
}

// Starts WebKitWebDriver and a session that launches `binary` with automation allowed.
export async function driveBinary(binary, env) {
  const port = await freePort();
  const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    env: { ...env, TARVEL_BUDGET_AUTOMATION: "1" },
    stdio: "ignore",
  });
  const driverExited = new Promise((resolve) => driverProcess.on("exit", resolve));
  const stop = async () => {
    driverProcess.kill("SIGTERM");
    await driverExited;
  };
  try {
    const driver = await until(async () => {
      try {
        return await new Builder()
          .usingServer(`http://127.0.0.1:${port}`)
          .withCapabilities({
            browserName: "Tarvel Budget",
            "webkitgtk:browserOptions": { binary, args: [] },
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
        await stop();
      },
    };
  } catch (error) {
    await stop();
    throw error;
  }
}

// Starts a bridge call in the page; its outcome lands in window.__calls[key].
export async function startCall(driver, key, command, args) {
  await driver.executeScript(
    `const [key, command, args] = arguments;
     window.__calls = window.__calls || {};
     window.__tarvelBridge.invoke(command, args).then(
       (value) => { window.__calls[key] = { ok: true, value }; },
       (error) => { window.__calls[key] = { ok: false, error: String(error && error.message) }; });`,
    key,
    command,
    args,
  );
}

// Waits for the outcome of a call started with startCall.
export async function outcome(driver, key, limit) {
  return until(
    () => driver.executeScript("return (window.__calls || {})[arguments[0]] || null;", key),
    `the answer of ${key}`,
    limit,
  );
}

export async function call(driver, command, args = {}) {
  const key = `${command}-${Math.random()}`;
  await startCall(driver, key, command, args);
  return outcome(driver, key);
}

// The shell's visible windows other than the main one.
export async function otherWindows() {
  try {
    const { stdout } = await run("xdotool", [
      "search",
      "--onlyvisible",
      "--class",
      "tarvel-budget",
    ]);
    const ids = stdout.split("\n").filter(Boolean);
    const named = [];
    for (const id of ids) {
      const { stdout: name } = await run("xdotool", ["getwindowname", id]);
      if (name.trim() !== "Tarvel Budget") named.push({ id, name: name.trim() });
    }
    return named;
  } catch {
    return [];
  }
}

export async function xdotool(...args) {
  await run("xdotool", args);
}

export { testCertificate as localhostCertificate } from "../support/identity-provider.js";

// The test's identity provider: /authorize sends the browser on to the loopback redirect address
// with a code and the state it was given; /wait shows a page and stays. Records every request.
export async function identityProvider({ key, cert }, redirect) {
  const requests = [];
  const server = createServer(
    { key: readFileSync(key), cert: readFileSync(cert) },
    (request, response) => {
      requests.push(request.url);
      const url = new URL(request.url, "https://localhost");
      if (url.pathname === "/authorize") {
        const target = `${redirect}?code=c0de-123&state=${encodeURIComponent(url.searchParams.get("state") ?? "")}`;
        response.writeHead(200, { "Content-Type": "text/html" });
        response.end(
          `<!doctype html><title>Tarvel ID</title><p>Signing in…</p>` +
            `<script>setTimeout(() => location.assign(${JSON.stringify(target)}), 200)</script>`,
        );
        return;
      }
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end("<!doctype html><title>Tarvel ID</title><p>Sign in to continue.</p>");
    },
  );
  await new Promise((resolve) => server.listen(0, resolve));
  return {
    origin: `https://localhost:${server.address().port}`,
    requests,
    // Also drops connections the webview opened ahead and never used, which would otherwise
    // hold the close up until the server's header time-out.
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
