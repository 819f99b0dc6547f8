// The application frame in the desktop host against the real service: the badge, the
// router's render order and error block, and the 15-second poll on the page's own clock.
import { expect, test } from "@playwright/test";
import { callsSettled, followCalls } from "../support/calls.js";
import { startService } from "../support/service.js";
import {
  APP_ORIGIN,
  call,
  expectAccessible,
  newUser,
  readyBudget,
  serveClient,
  standInBridge,
} from "./support.js";

// Several screens each get two accessibility passes; the machine may be shared.
test.describe.configure({ timeout: 150_000 });

let service;
let activity;
let user;

test.beforeEach(async ({ page }) => {
  service = await startService({ localSignIn: false, args: ["--allow-origin", APP_ORIGIN] });
  user = newUser(service, "Robin Example");
  await readyBudget(service, user.token);
  await serveClient(page);
  await standInBridge(page, {
    storage: { "tarvel-budget-server": service.origin, "tarvel-budget-token": user.token },
  });
  // The review count and the AI's state, answered here so that each test can move them.
  activity = { count: 0, working: false, fail: false };
  const answer = (body) => (route) =>
    activity.fail
      ? route.abort("connectionrefused")
      : route.fulfill({ json: body(), headers: { "Access-Control-Allow-Origin": APP_ORIGIN } });
  await page.route(
    "**/api/b/*/review/count",
    answer(() => ({ count: activity.count })),
  );
  await page.route(
    "**/api/b/*/jobs",
    answer(() => ({ working: activity.working })),
  );
});

test.afterEach(async () => {
  await service?.stop();
});

const badge = (page) => page.locator(".review-link .badge");
const side = (page) => page.locator("#side-review");
const aiDot = (page) => page.locator(".ai-dot");
const POLL = 15_000;

test("the frame: navigation, badge and counter, narrow drawer, skip link", async ({ page }) => {
  activity.count = 100;
  await page.goto(APP_ORIGIN + "/");
  await expect(badge(page)).toHaveText("99+");
  await expect(side(page)).toHaveText("100");
  await expect(page.locator(".side-link")).toHaveText([
    "Home",
    "Transactions",
    "Budget",
    "Plan",
    "Forecast",
    "Import",
    "Review100",
    "AI log",
    "Rules",
    "Accounts",
    "Settings",
  ]);
  await expect(page.locator(".side-link.on")).toHaveText("Home");
  await expect(page.locator(".side-foot")).toHaveText("Personal budget");
  await expect(page.locator(".avatar")).toHaveText("RE");
  await expect(page.locator(".avatar")).toHaveAttribute("title", "Robin Example");
  await expect(aiDot(page)).toBeHidden();
  await expectAccessible(page);

  // Without motion the drawer does not slide while the window changes size.
  await page.emulateMedia({ reducedMotion: "reduce" });
  for (const width of [761, 760]) {
    await page.setViewportSize({ width, height: 720 });
    await page.screenshot({ path: test.info().outputPath(`frame-${width}.png`) });
  }
  // Narrow: the menu button opens the drawer, the scrim closes it.
  await page.setViewportSize({ width: 760, height: 720 });
  await page.getByRole("button", { name: "Menu" }).click();
  await expect(page.locator("body")).toHaveClass(/nav-open/);
  await page.screenshot({ path: test.info().outputPath("drawer-760.png") });
  await expectAccessible(page);
  await page.locator(".scrim").click({ position: { x: 700, y: 300 } });
  await expect(page.locator("body")).not.toHaveClass(/nav-open/);
  // Escape closes it too, and the focus goes back to the menu button.
  await page.getByRole("button", { name: "Menu" }).click();
  await expect(page.locator("body")).toHaveClass(/nav-open/);
  await page.locator(".side-link", { hasText: "Budget" }).focus();
  await page.keyboard.press("Escape");
  await expect(page.locator("body")).not.toHaveClass(/nav-open/);
  await expect(page.getByRole("button", { name: "Menu" })).toBeFocused();
  await page.getByRole("button", { name: "Menu" }).click();
  await page.locator(".side-link", { hasText: "Plan" }).click();
  await expect(page.locator("body")).not.toHaveClass(/nav-open/);
  await expect(page).toHaveTitle("Plan · Tarvel Budget");

  await page.setViewportSize({ width: 1100, height: 720 });
  await page.locator(".skip").focus();
  await page.keyboard.press("Enter");
  await expect(page.locator("#main")).toBeFocused();
  expect(new URL(page.url()).hash).toBe("#/plan");

  activity.count = 0;
  await page.evaluate(() => (location.hash = "#/nothing"));
  await expect(page).toHaveTitle("Home · Tarvel Budget");
  await expect(page.locator(".side-link.on")).toHaveCount(0);
  await expect(badge(page)).toBeHidden();
  await expect(side(page)).toHaveText("");
});

test("two quick hash changes show only the second page", async ({ page }) => {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await followCalls(page);
  await page.goto(APP_ORIGIN + "/#/home");
  await expect(page.locator("#main .page")).toBeVisible();
  await page.route("**/api/b/*/transactions?*", async (route) => {
    await held;
    await route.continue();
  });
  await page.evaluate(() => (location.hash = "#/transactions"));
  await expect(page.locator("#main .loading")).toHaveText("Loading…");
  await page.evaluate(() => (location.hash = "#/rules"));
  await expect(page.locator("#main .view-title")).toHaveText("Rules");
  release();
  // The transactions page finishes afterwards; what it drew is dropped.
  await callsSettled(page);
  await expect(page.locator("#main .view-title")).toHaveText("Rules");
  await expect(page).toHaveTitle("Rules · Tarvel Budget");
  await expect(page.locator(".side-link.on")).toHaveText("Rules");
});

test("a failing page shows its message and Try again runs it again", async ({ page }) => {
  let fail = true;
  await page.route("**/api/b/*/transactions?*", (route) =>
    fail
      ? route.fulfill({
          status: 500,
          json: { error: "The list is resting." },
          headers: { "Access-Control-Allow-Origin": APP_ORIGIN },
        })
      : route.continue(),
  );
  await page.goto(APP_ORIGIN + "/#/transactions");
  const block = page.locator("#main .empty");
  await expect(block.locator("p")).toHaveText("The list is resting.");
  await expectAccessible(page);
  fail = false;
  await block.getByRole("button", { name: "Try again" }).click();
  await expect(page.locator("#main .view-title")).toHaveText("Transactions");
});

// Marks the page now on screen, so that a redraw shows as a fresh element. The AI's mark can
// show before the page's first answer arrives, so the page is waited for first.
const markPage = async (page) => {
  await page.locator("#main .page").waitFor();
  await page.evaluate(() => (document.querySelector("#main .page").dataset.seen = "1"));
};
const samePage = (page) =>
  page.evaluate(() => document.querySelector("#main .page")?.dataset.seen === "1");

test("the AI finishing redraws a page that shows its work", async ({ page }) => {
  await page.clock.install();
  activity.working = true;
  await page.goto(APP_ORIGIN + "/#/home");
  await expect(aiDot(page)).toBeVisible();
  await expect(aiDot(page)).toHaveAttribute("title", "The AI is working on your budget");
  await expectAccessible(page);
  await markPage(page);
  activity.working = false;
  await page.clock.runFor(POLL);
  await expect(page.locator(".toast")).toHaveText("The AI has finished looking at your budget.");
  await expect(aiDot(page)).toBeHidden();
  await expect.poll(() => samePage(page)).toBe(false);
});

test("the AI finishing elsewhere only hides the mark", async ({ page }) => {
  await page.clock.install();
  activity.working = true;
  await page.goto(APP_ORIGIN + "/#/plan");
  await expect(aiDot(page)).toBeVisible();
  await markPage(page);
  activity.working = false;
  await page.clock.runFor(POLL);
  await expect(aiDot(page)).toBeHidden();
  await page.clock.runFor(1000);
  await expect(page.locator(".toast")).toHaveCount(0);
  expect(await samePage(page)).toBe(true);
});

test("a failed poll changes nothing on screen", async ({ page }) => {
  await followCalls(page);
  await page.clock.install();
  activity.count = 5;
  activity.working = true;
  await page.goto(APP_ORIGIN + "/#/review");
  await expect(badge(page)).toHaveText("5");
  await expect(aiDot(page)).toBeVisible();
  await markPage(page);
  activity.fail = true;
  activity.working = false;
  activity.count = 0;
  await page.clock.runFor(POLL);
  await callsSettled(page);
  await expect(badge(page)).toHaveText("5");
  await expect(side(page)).toHaveText("5");
  await expect(aiDot(page)).toBeVisible();
  await expect(page.locator(".toast")).toHaveCount(0);
  expect(await samePage(page)).toBe(true);

  // The next tick that gets through brings the news.
  activity.fail = false;
  await page.clock.runFor(POLL);
  await expect(badge(page)).toBeHidden();
  await expect(page.locator(".toast")).toHaveText("The AI has finished looking at your budget.");
});

test("a poll answered for the budget just left does not fill the next budget's badge", async ({
  page,
}) => {
  const personal = (await call(service, user.token, "GET", "/api/me")).budgets.find(
    (b) => b.personal,
  ).id;
  const house = await call(service, user.token, "POST", "/api/households", { name: "Flat 4" });
  await call(service, user.token, "POST", `/api/b/${house.id}/terms`, { accept: true });
  await call(service, user.token, "POST", `/api/b/${house.id}/setup`, {
    month_start: 1,
    starter: false,
  });
  await followCalls(page);
  // The personal budget has 7 waiting, but its answers are held until the household is open.
  const held = [];
  await page.route(`**/api/b/${personal}/review/count`, (route) => held.push(route));
  await page.goto(APP_ORIGIN + "/#/plan");
  await expect(page.locator(".topbar")).toBeVisible();
  await expect.poll(() => held.length).toBeGreaterThan(0);

  const householdPolled = page.waitForResponse(`**/api/b/${house.id}/review/count`);
  await page.getByRole("button", { name: "Switch budget" }).click();
  await page.getByRole("menuitem", { name: "Flat 4 (household)" }).click();
  await expect(page.locator(".budget-name")).toHaveText("Flat 4");
  await householdPolled;
  for (const route of held) {
    await route.fulfill({
      json: { count: 7 },
      headers: { "Access-Control-Allow-Origin": APP_ORIGIN },
    });
  }
  await callsSettled(page);
  await expect(badge(page)).toBeHidden();
  await expect(side(page)).toHaveText("");
});

test("a service error that nobody handles shows as a toast", async ({ page }) => {
  await page.goto(APP_ORIGIN + "/#/home");
  await expect(page.locator("#main .page")).toBeVisible();
  await page.route(/\/api\/b\/[^/]+$/, (route) =>
    route.fulfill({
      status: 403,
      json: { error: "You can no longer open this budget." },
      headers: { "Access-Control-Allow-Origin": APP_ORIGIN },
    }),
  );
  await page.getByRole("button", { name: "Switch budget" }).click();
  await page.getByRole("menuitem").first().click();
  await expect(page.locator(".toast")).toHaveText("You can no longer open this budget.");
  await expect(page.locator(".topbar")).toBeVisible();

  // Other failures that escape are not shown. The page's own handler has had its turn once
  // one added after it has.
  const handled = page.evaluate(
    () =>
      new Promise((resolve) =>
        window.addEventListener("unhandledrejection", () => resolve(), { once: true }),
      ),
  );
  await page.evaluate(() => {
    Promise.reject(new Error("not for the user"));
  });
  await handled;
  await expect(page.locator(".toast")).toHaveCount(1);
});
