// The client in the desktop host: the page from the app's own origin, a stand-in for the
// shell's bridge that records every call, and the real service at the stored override.
import { expect, test } from "@playwright/test";
import { startService } from "../support/service.js";
import {
  APP_ORIGIN,
  bridgeCalls,
  expectAccessible,
  newUser,
  readyBudget,
  serveClient,
  standInBridge,
} from "./support.js";

// Several screens each get two accessibility passes; the machine may be shared.
test.describe.configure({ timeout: 150_000 });

let service;
test.beforeEach(async ({ page }) => {
  service = await startService({ localSignIn: false, args: ["--allow-origin", APP_ORIGIN] });
  await serveClient(page);
});
test.afterEach(async () => {
  await service?.stop();
});

const heading = (page) => page.locator(".signin-card h1");
const cors = { "Access-Control-Allow-Origin": APP_ORIGIN };
const appReady = (calls) => calls.filter((c) => c.command === "app_ready");

test("every call carries the bearer token and no cookies, at the stored server", async ({
  page,
  context,
}) => {
  const user = newUser(service);
  await readyBudget(service, user.token);
  // A cookie the browser would send if the calls carried credentials.
  await context.addCookies([{ name: "tarvel_session", value: "x", url: service.origin }]);
  const requests = [];
  page.on("request", (r) => {
    if (!r.url().startsWith(APP_ORIGIN)) requests.push(r);
  });
  await standInBridge(page, {
    storage: { "tarvel-budget-server": service.origin + "/", "tarvel-budget-token": user.token },
  });
  await page.goto(APP_ORIGIN + "/#/home");
  await expect(page.locator(".topbar")).toBeVisible();
  await expect(page.locator("#main .page")).toBeVisible();
  await expect
    .poll(() => requests.filter((r) => r.url().includes("/jobs")).length)
    .toBeGreaterThan(0);

  const sent = requests.filter((r) => r.method() !== "OPTIONS");
  expect(sent.map((r) => new URL(r.url()).pathname)).toContain("/api/me");
  for (const request of sent) {
    expect(request.url().startsWith(service.origin + "/api/")).toBe(true);
    const headers = await request.allHeaders();
    expect(headers.authorization).toBe(`Bearer ${user.token}`);
    expect(headers.cookie).toBeUndefined();
  }

  // app_ready went once, after the gate; a reload sends it once more.
  expect(appReady(await bridgeCalls(page)).map((c) => c.load)).toEqual([1]);
  await page.reload();
  await expect(page.locator("#main .page")).toBeVisible();
  expect(appReady(await bridgeCalls(page)).map((c) => c.load)).toEqual([1, 2]);
});

// The provider and the code exchange are outside this machine: the configuration names a
// provider, its discovery document is answered here, and so is the service's exchange
// (with a real token of the real service).
async function provider(page, token) {
  const exchanged = [];
  await page.route(`${service.origin}/api/auth/app-config`, (route) =>
    route.fulfill({
      json: { devLogin: false, issuer: "https://id.test/", clientId: "budget-desktop" },
      headers: cors,
    }),
  );
  await page.route("https://id.test/.well-known/openid-configuration", (route) =>
    route.fulfill({
      json: { authorization_endpoint: "https://id.test/oauth/authorize?ui=old" },
      headers: { "Access-Control-Allow-Origin": "*" },
    }),
  );
  await page.route(`${service.origin}/api/auth/app`, (route) => {
    if (route.request().method() === "OPTIONS") {
      return route.fulfill({
        status: 204,
        headers: {
          ...cors,
          "Access-Control-Allow-Headers": "Content-Type",
          "Access-Control-Allow-Methods": "POST",
        },
      });
    }
    exchanged.push(route.request().postDataJSON());
    return route.fulfill({ json: { token }, headers: cors });
  });
  return exchanged;
}

test("signs in through the shell's sign-in window", async ({ page }) => {
  const user = newUser(service);
  await readyBudget(service, user.token);
  const exchanged = await provider(page, user.token);
  await standInBridge(page, { storage: { "tarvel-budget-server": service.origin } });
  await page.goto(APP_ORIGIN + "/");
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
  await expectAccessible(page);
  await page.getByRole("button", { name: "Create a free Tarvel ID" }).click();
  await expect(page.locator(".topbar")).toBeVisible();

  const calls = await bridgeCalls(page);
  const signIn = calls.filter((c) => c.command === "sign_in");
  expect(signIn).toHaveLength(1);
  const url = new URL(signIn[0].args.url);
  expect(url.origin + url.pathname).toBe("https://id.test/oauth/authorize");
  expect(url.searchParams.get("ui")).toBeNull();
  expect(url.searchParams.get("client_id")).toBe("budget-desktop");
  expect(url.searchParams.get("redirect_uri")).toBe("http://127.0.0.1:53684/callback");
  expect(url.searchParams.get("prompt")).toBe("create");
  expect(exchanged).toHaveLength(1);
  expect(exchanged[0]).toMatchObject({
    code: "CODE",
    redirect_uri: "http://127.0.0.1:53684/callback",
    state: url.searchParams.get("state"),
    device: "Tarvel Budget (desktop, Linux)",
  });
  expect(exchanged[0].verifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
  expect(await page.evaluate(() => localStorage.getItem("tarvel-budget-token"))).toBe(user.token);
  // Not from the sign-in screen; once after the reload's gate.
  expect(appReady(calls).map((c) => c.load)).toEqual([2]);
});

test("a redirect with another state is refused and nothing is stored", async ({ page }) => {
  const exchanged = await provider(page, "never");
  await standInBridge(page, {
    storage: { "tarvel-budget-server": service.origin },
    signIn: "wrong-state",
  });
  await page.goto(APP_ORIGIN + "/");
  await page.getByRole("button", { name: "Sign in with Tarvel ID" }).click();
  await expect(page.locator(".signin-card [role=alert]")).toHaveText(
    "The sign-in didn't match. Please try again.",
  );
  expect(exchanged).toEqual([]);
  expect(await page.evaluate(() => localStorage.getItem("tarvel-budget-token"))).toBeNull();
  const signIn = (await bridgeCalls(page)).filter((c) => c.command === "sign_in");
  expect(new URL(signIn[0].args.url).searchParams.has("prompt")).toBe(false);
});

test("a sign-in answer without a token is refused and the stored token stays", async ({ page }) => {
  await provider(page, undefined);
  await standInBridge(page, {
    storage: { "tarvel-budget-server": service.origin, "tarvel-budget-token": "earlier-token" },
  });
  await page.goto(APP_ORIGIN + "/");
  await page.getByRole("button", { name: "Sign in with Tarvel ID" }).click();
  await expect(page.locator(".signin-card [role=alert]")).toHaveText(
    "Sign-in didn't work. Please try again.",
  );
  expect(await page.evaluate(() => localStorage.getItem("tarvel-budget-token"))).toBe(
    "earlier-token",
  );
  await expect(page.getByRole("button", { name: "Sign in with Tarvel ID" })).toBeEnabled();
});

test("the shell's refusal shows as it is and the buttons stay usable", async ({ page }) => {
  await provider(page, "never");
  await standInBridge(page, {
    storage: { "tarvel-budget-server": service.origin },
    signIn: "closed",
  });
  await page.goto(APP_ORIGIN + "/");
  const button = page.getByRole("button", { name: "Sign in with Tarvel ID" });
  await button.click();
  await expect(page.locator(".signin-card [role=alert]")).toHaveText("Sign-in was cancelled.");
  await expect(button).toBeEnabled();
});

// Each screen that stops the boot before a budget is gated, and how to reach it.
const stoppers = [
  [
    "sign-in",
    () => ({ "tarvel-budget-server": service.origin }),
    "A budget that keeps itself on track",
  ],
  [
    "unreachable",
    () => ({ "tarvel-budget-server": "http://127.0.0.1:9/" }),
    "Can't reach Tarvel Budget",
  ],
  ["no budget", () => signedIn(), "No budget yet"],
  ["fatal", () => signedIn(), "Something went wrong"],
];

function signedIn() {
  const user = newUser(service);
  return { "tarvel-budget-server": service.origin, "tarvel-budget-token": user.token };
}

for (const [name, storage, title] of stoppers) {
  test(`no app_ready from the ${name} screen`, async ({ page }) => {
    if (name === "no budget") {
      await page.route(`${service.origin}/api/me`, (route) =>
        route.fulfill({
          json: { signedIn: true, name: "N", email: "", budgets: [] },
          headers: cors,
        }),
      );
    }
    if (name === "fatal") {
      await page.route(`${service.origin}/api/b/*`, (route) =>
        route.fulfill({ status: 503, json: { error: "Budget store is offline." }, headers: cors }),
      );
    }
    await standInBridge(page, { storage: storage() });
    await page.goto(APP_ORIGIN + "/");
    await expect(heading(page)).toHaveText(title);
    if (name === "no budget") {
      await expect(
        page.getByText(
          "Tarvel Accounts didn't return your personal organisation. Try again in a minute.",
        ),
      ).toBeVisible();
      await expect(page.locator(".signin-card button")).toHaveCount(0);
    }
    if (name === "fatal") await expect(page.getByText("Budget store is offline.")).toBeVisible();
    await expectAccessible(page);
    expect(appReady(await bridgeCalls(page))).toEqual([]);
  });
}

test("signing out removes the token and reloads, even with the service gone", async ({ page }) => {
  const user = newUser(service);
  await readyBudget(service, user.token);
  await standInBridge(page, {
    storage: { "tarvel-budget-server": service.origin, "tarvel-budget-token": user.token },
  });
  await page.goto(APP_ORIGIN + "/#/home");
  await expect(page.locator(".topbar")).toBeVisible();
  const current = await page.evaluate(() => localStorage.getItem("tarvel-budget-current"));
  await page.route(`${service.origin}/auth/logout`, (route) => route.abort());
  await page.getByRole("button", { name: "Your account" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
  expect(await page.evaluate(() => localStorage.getItem("tarvel-budget-token"))).toBeNull();
  expect(await page.evaluate(() => localStorage.getItem("tarvel-budget-current"))).toBe(current);
  expect(new URL(page.url()).origin).toBe(APP_ORIGIN);
});
