// nginx as the TLS reverse proxy in front of a service, for one test: its configuration, logs
// and temporary files in a folder of the test's own, the proxying taken from the example site in
// packaging/, a certificate made for the test, an unprivileged port, and no system service.
import { spawn } from "node:child_process";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import path from "node:path";
import { top } from "./service.js";
import { portAnswers } from "./default-port.js";

const site = path.join(top, "packaging", "nginx-tarvel-budget.conf");

// A port nothing listens on now, for a server that must know its address before it starts.
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// A block of the example site that starts with `head`, as it stands.
function siteBlock(head) {
  const text = readFileSync(site, "utf8");
  const start = text.indexOf(head);
  const end = text.indexOf("}", start);
  if (start < 0 || end < 0) throw new Error(`no "${head} }" in ${site}`);
  return text.slice(start, end + 1);
}

// The example site's `upstream tarvel_budget { ... }`, pointed at `upstream` instead of the usual
// port, and its `location / { ... }`, which passes requests there.
export function siteUpstream(upstream) {
  const block = siteBlock("upstream tarvel_budget {");
  if (!block.includes("server 127.0.0.1:8750;")) {
    throw new Error(`the example site no longer sends to 127.0.0.1:8750: ${block}`);
  }
  return block.replace("server 127.0.0.1:8750;", `server ${upstream};`);
}

export function siteLocation() {
  const block = siteBlock("location / {");
  if (!block.includes("proxy_pass http://tarvel_budget;")) {
    throw new Error(`the example site no longer proxies to its upstream: ${block}`);
  }
  return block;
}

// Starts nginx on `port` (https://localhost:PORT) in front of `upstream` ("127.0.0.1:N").
export async function startTlsProxy({ folder, port, upstream, certificate }) {
  const conf = path.join(folder, "nginx.conf");
  const at = (name) => path.join(folder, name);
  writeFileSync(
    conf,
    [
      // As root, nginx would hand its workers to "nobody", who can't use the test's folder.
      process.getuid() === 0 ? "user root;" : "",
      "daemon off;",
      "worker_processes 1;",
      `pid ${at("nginx.pid")};`,
      `error_log ${at("nginx-error.log")} warn;`,
      "events { worker_connections 256; }",
      "http {",
      `  access_log ${at("nginx-access.log")};`,
      `  client_body_temp_path ${at("nginx-body")};`,
      `  proxy_temp_path ${at("nginx-proxy")};`,
      `  fastcgi_temp_path ${at("nginx-fastcgi")};`,
      `  uwsgi_temp_path ${at("nginx-uwsgi")};`,
      `  scgi_temp_path ${at("nginx-scgi")};`,
      `  ${siteUpstream(upstream)}`,
      "  server {",
      `    listen 127.0.0.1:${port} ssl http2;`,
      "    server_name localhost;",
      `    ssl_certificate ${certificate.cert};`,
      `    ssl_certificate_key ${certificate.key};`,
      "    client_max_body_size 24m;",
      `    ${siteLocation()}`,
      "  }",
      "}",
      "",
    ].join("\n"),
  );
  const child = spawn("/usr/sbin/nginx", ["-p", folder, "-c", conf, "-e", at("nginx-error.log")], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let said = "";
  child.stderr.on("data", (d) => (said += d));
  const ended = new Promise((resolve) => child.on("exit", resolve));
  const failed = () => {
    let log = "";
    try {
      log = readFileSync(at("nginx-error.log"), "utf8");
    } catch {
      // no log yet
    }
    return new Error(`nginx did not start: ${said}${log}`);
  };
  // Waits, boundedly, until it answers on its port.
  for (let tries = 0; !(await portAnswers(port)); tries += 1) {
    if (child.exitCode !== null || tries > 200) {
      child.kill();
      throw failed();
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  return {
    origin: `https://localhost:${port}`,
    async stop() {
      // QUIT lets the workers finish what they are sending.
      if (child.exitCode === null) child.kill("SIGQUIT");
      await ended;
    },
  };
}
