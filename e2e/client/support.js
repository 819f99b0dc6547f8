// Shared pieces of the client's end-to-end tests: the app origin of the desktop host, a
// stand-in bridge that records calls, people and budgets made through the real service,
// and the accessibility check.
import { readFileSync, existsSync } from "node:fs";
import path from "node:path";
import AxeBuilder from "@axe-core/playwright";
import { expect } from "@playwright/test";
import { settleAnimations } from "../support/animations.js";
import { clientDist } from "../support/service.js";

// The desktop shell serves the client from its own origin; here one where nothing listens,
// answered from the built client, stands in for it.
export const APP_ORIGIN = "http://localhost:5917";

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".ttf": "font/ttf",
  ".webmanifest": "application/manifest+json",
};

// Answers every request to `origin` (except /api/ and /auth/ when `passApi`) from the build.
export async function serveClient(page, origin = APP_ORIGIN, { passApi = false } = {}) {
  // A page answered here has no address of its own; let it call the loopback service.
  await page.context().grantPermissions(["local-network-access"], { origin });
  await page.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url());
    if (passApi && /^\/(api|auth)\//.test(url.pathname)) return route.continue();
    let file = path.join(clientDist, decodeURIComponent(url.pathname));
    if (url.pathname === "/" || !existsSync(file)) file = path.join(clientDist, "index.html");
    return route.fulfill({
      status: 200,
      body: readFileSync(file),
      contentType: TYPES[path.extname(file)] ?? "application/octet-stream",
    });
  });
}

// Puts the desktop shell's bridge into every document before the page's scripts run.
// Calls are recorded in session storage so that they survive the page's own reloads.
// `storage` is written into local storage once, on the first load of the test.
export async function standInBridge(page, { storage = {}, signIn = "match", code = "CODE" } = {}) {
  await page.addInitScript(
    ({ storage, signIn, code }) => {
      if (!sessionStorage.getItem("seeded")) {
        for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
        sessionStorage.setItem("seeded", "1");
      }
      const load = Number(sessionStorage.getItem("loads") ?? 0) + 1;
      sessionStorage.setItem("loads", String(load));
      const record = (entry) => {
        const calls = JSON.parse(sessionStorage.getItem("bridge") ?? "[]");
        calls.push({ ...entry, load });
        sessionStorage.setItem("bridge", JSON.stringify(calls));
      };
      window.__tarvelDesktop = true;
      window.__tarvelBridge = {
        invoke(command, args) {
          record({ command, args });
          if (command === "sign_in") {
            if (signIn === "closed") return Promise.reject("Sign-in was cancelled.");
            const state =
              signIn === "wrong-state"
                ? "not-the-state"
                : new URL(args.url).searchParams.get("state");
            return Promise.resolve(`http://127.0.0.1:53684/callback?code=${code}&state=${state}`);
          }
          return Promise.resolve(null);
        },
      };
    },
    { storage, signIn, code },
  );
}

export async function bridgeCalls(page) {
  return page.evaluate(() => JSON.parse(sessionStorage.getItem("bridge") ?? "[]"));
}

// ---- People and budgets through the real service -----------------------------------------

let people = 0;

export function newUser(service, name = "Robin Example") {
  people += 1;
  const email = `person${people}-${Date.now()}@example.com`;
  service.admin("user", "add", "--email", email, "--name", name);
  const token = service.admin("token", "--email", email, "--device", "Tarvel Budget (tests)");
  return { email, name, token };
}

export async function call(service, token, method, pathName, body) {
  const res = await fetch(service.origin + pathName, {
    method,
    headers: {
      Authorization: `Bearer ${token}`,
      ...(body ? { "Content-Type": "application/json" } : {}),
    },
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${method} ${pathName}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

// The user's personal budget with its terms accepted and its first set-up done.
export async function readyBudget(service, token) {
  const me = await call(service, token, "GET", "/api/me");
  const id = me.budgets.find((b) => b.personal).id;
  await call(service, token, "POST", `/api/b/${id}/terms`, { accept: true });
  await call(service, token, "POST", `/api/b/${id}/setup`, { month_start: 1, starter: false });
  return id;
}

// ---- Checks --------------------------------------------------------------------------------

// No serious or critical accessibility violation, in the light and the dark scheme.
export async function expectAccessible(page) {
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    await settleAnimations(page);
    const result = await new AxeBuilder({ page })
      .withTags(["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"])
      .analyze();
    const bad = result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
    expect(
      bad.map((v) => `${colorScheme}: ${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`),
    ).toEqual([]);
  }
  await page.emulateMedia({ colorScheme: "light" });
}
