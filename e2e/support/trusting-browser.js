// Chromium that trusts a certificate made for the test through its own certificate store, in a
// private home folder, and trusts nothing else the system does not.
import { chromium } from "@playwright/test";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import config from "../../playwright.config.js";

export async function launchTrustingBrowser(folder, certificate) {
  const home = path.join(folder, "home");
  const nss = path.join(home, ".pki", "nssdb");
  mkdirSync(nss, { recursive: true });
  execFileSync("certutil", ["-N", "-d", `sql:${nss}`, "--empty-password"]);
  execFileSync("certutil", [
    "-A",
    "-d",
    `sql:${nss}`,
    "-n",
    "test-id",
    "-t",
    "P,,",
    "-i",
    certificate.cert,
  ]);
  return chromium.launch({
    ...config.use.launchOptions,
    env: { ...process.env, HOME: home },
  });
}
