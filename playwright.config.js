// End-to-end tests: the client in Debian's Chromium against a real local service,
// and the real shell under Xvfb (driven through WebDriver from the same runner).
import { defineConfig } from "@playwright/test";

// Files that run the app on its built-in service address (they take turns at that port, see
// e2e/support/default-port.js) or install the package share one app per file: their tests stay
// in order on one worker. Every other test starts its own service on a free port, so the tests of
// one file are shared out among the workers too, and a long file no longer ends the run alone.
const ownApp = [
  "app/desktop-app.test.js",
  "shell/**/*.test.js",
  "shell-bridge/**/*.test.js",
  "package/**/*.test.js",
];

export default defineConfig({
  testDir: "e2e",
  testMatch: "**/*.test.js",
  timeout: 60_000,
  workers: 2,
  reporter: [["list"]],
  projects: [
    { name: "own-app", testMatch: ownApp },
    { name: "parallel", testIgnore: ownApp, fullyParallel: true },
  ],
  use: {
    launchOptions: {
      executablePath: "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    },
  },
});
