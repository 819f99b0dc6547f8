// Shared set-up for the page tests: a real service with a ready budget, signed in either in the
// browser host (the service's local sign-in) or in the desktop host (a stand-in bridge object).
import http from "node:http";
import { expect as baseExpect, test } from "@playwright/test";
import AxeBuilder from "@axe-core/playwright";
import { settleAnimations } from "../support/animations.js";
import { startService } from "../support/service.js";

// The machine that runs the suites is shared and often busy: give the page time.
export const expect = baseExpect.configure({ timeout: 15_000 });

export const HOSTILE = '<img src=x onerror="window.__owned=1">';

// A small client of the service for arranging data, with one user's bearer token.
export class ServiceClient {
  constructor(origin, token) {
    this.origin = origin;
    this.token = token;
  }

  // A new connection per call: a kept-alive one may be closed by the service just as it is
  // reused, and arranging data must not depend on that.
  call(method, path, body) {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const req = http.request(
        this.origin + path,
        {
          method,
          agent: false,
          headers: {
            Authorization: `Bearer ${this.token}`,
            ...(payload === undefined ? {} : { "Content-Type": "application/json" }),
          },
        },
        (res) => {
          let text = "";
          res.setEncoding("utf8");
          res.on("data", (chunk) => (text += chunk));
          res.on("end", () => {
            if (res.statusCode < 200 || res.statusCode > 299) {
              reject(new Error(`${method} ${path}: ${res.statusCode} ${text}`));
            } else if (text && res.headers["content-type"]?.includes("json")) {
              resolve(JSON.parse(text));
            } else {
              resolve(text);
            }
          });
        },
      );
      req.on("error", reject);
      req.end(payload);
    });
  }

  budget(id) {
    const base = `/api/b/${encodeURIComponent(id)}`;
    return {
      id,
      get: (path = "") => this.call("GET", base + path),
      post: (path, body) => this.call("POST", base + path, body),
      patch: (path, body) => this.call("PATCH", base + path, body),
      put: (path, body) => this.call("PUT", base + path, body),
      del: (path) => this.call("DELETE", base + path),
    };
  }
}

// The development user's token, from the service's local sign-in.
export async function devClient(origin) {
  const res = await fetch(`${origin}/api/auth/app`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ as: "dev", device: "Page tests" }),
  });
  if (!res.ok) throw new Error(`local sign-in: ${res.status} ${await res.text()}`);
  return new ServiceClient(origin, (await res.json()).token);
}

// Accepts the terms and sets the budget up, so that the frame opens on it.
export async function readyBudget(client, id, { starter = true } = {}) {
  const budget = client.budget(id);
  await budget.post("/terms", { accept: true });
  await budget.post("/setup", { month_start: 1, starter });
  return budget;
}

export async function personalBudget(client) {
  const me = await client.call("GET", "/api/me");
  return readyBudget(client, me.budgets.find((b) => b.personal).id);
}

export async function addAccount(budget, fields = {}) {
  await budget.post("/accounts", {
    name: "Everyday",
    kind: "current",
    bank: "",
    opening_pence: 0,
    opening_date: "2025-01-01",
    ...fields,
  });
  const { accounts } = await budget.get("/accounts");
  return accounts.find((a) => a.name === (fields.name ?? "Everyday"));
}

export async function addTransaction(budget, fields) {
  await budget.post("/transactions", {
    date: "2025-03-03",
    amount: -1000,
    payee: "",
    category_id: null,
    memo: "",
    ...fields,
  });
}

// Signs in through the service's own sign-in pages and opens the given page.
export async function openInBrowser(page, origin, hash = "#/home") {
  await page.goto(`${origin}/auth/login?return=${encodeURIComponent(`/${hash}`)}`);
  await expect(page.locator(".main")).toBeVisible();
}

// The desktop host: the shell's bridge object stood in by one that records every call.
export async function openInDesktop(page, origin, token, hash = "#/home", budgetId = "") {
  await page.addInitScript(
    ({ origin, token, budgetId }) => {
      localStorage.setItem("tarvel-budget-server", origin);
      localStorage.setItem("tarvel-budget-token", token);
      if (budgetId) localStorage.setItem("tarvel-budget-current", budgetId);
      window.__bridgeCalls = [];
      window.__tarvelDesktop = true;
      window.__tarvelBridge = {
        invoke(command, args) {
          window.__bridgeCalls.push({ command, args });
          return Promise.resolve(null);
        },
      };
    },
    { origin, token, budgetId },
  );
  await page.goto(`${origin}/${hash}`);
  await expect(page.locator(".main")).toBeVisible();
}

// Starts a fresh service for each test and stops it afterwards.
export function withService(test, options = {}) {
  let service;
  test.beforeEach(async () => {
    service = await startService(options);
  });
  test.afterEach(async () => {
    await service?.stop();
  });
  return () => service;
}

// No serious or critical accessibility violation in the page (or the given part of it), light
// and dark, wide and narrow.
export async function expectAccessible(page, ready, scope = "#main") {
  for (const scheme of ["light", "dark"]) {
    for (const size of [
      { width: 1280, height: 900 },
      { width: 390, height: 844 },
    ]) {
      await page.emulateMedia({ colorScheme: scheme });
      await page.setViewportSize(size);
      await ready();
      await settleAnimations(page);
      const { violations } = await new AxeBuilder({ page }).include(scope).analyze();
      const name = `${scope.replace(/\W+/g, "")}-${scheme}-${size.width}.png`;
      await page.screenshot({ path: test.info().outputPath(name) });
      const bad = violations
        .filter((v) => v.impact === "serious" || v.impact === "critical")
        .map((v) => `${scheme} ${size.width}px: ${v.id} ${v.nodes.map((n) => n.target).join(" ")}`);
      expect(bad).toEqual([]);
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1280, height: 900 });
}

// An open dialog by its title.
export function dialogTitled(page, title) {
  return page.locator("dialog.dlg[open]", {
    has: page.locator(".dlg-head").getByRole("heading", { name: title, exact: true }),
  });
}
