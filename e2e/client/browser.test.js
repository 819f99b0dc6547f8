// The client in a plain browser, served by the real service with a fresh database.
import { expect, test } from "@playwright/test";
import { startService } from "../support/service.js";
import { call, expectAccessible, newUser, serveClient } from "./support.js";

// Several screens each get two accessibility passes; the machine may be shared.
test.describe.configure({ timeout: 150_000 });

let service;
test.beforeEach(async () => {
  service = await startService();
});
test.afterEach(async () => {
  await service?.stop();
});

const heading = (page) => page.locator(".signin-card h1");

// Local sign-in from the sign-in screen; answers the signed-in user.
async function signIn(page) {
  await page.goto(service.origin + "/");
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
  await page.getByRole("button", { name: "Start" }).click();
  await expect(heading(page)).toHaveText("Before you start");
  return (await page.request.get(service.origin + "/api/me")).json();
}

test("without a session the sign-in screen shows, and it is accessible", async ({ page }) => {
  await page.goto(service.origin + "/#/plan");
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
  // Local sign-in: one button to start, and no Tarvel ID to sign in with or make.
  await expect(page.locator(".signin-card button")).toHaveText(["Start"]);
  await expect(page.locator(".signin-card [role=alert]")).toHaveText("");
  await expectAccessible(page);
  for (const width of [760, 761]) {
    await page.setViewportSize({ width, height: 800 });
    await page.screenshot({ path: test.info().outputPath(`signin-${width}.png`) });
  }
});

test("a service error shows the unreachable screen, which reloads once back online", async ({
  page,
  context,
}) => {
  let failing = true;
  await page.route("**/api/me", (route) =>
    failing ? route.fulfill({ status: 500, body: "{}" }) : route.continue(),
  );
  await page.goto(service.origin + "/");
  await expect(heading(page)).toHaveText("Can't reach Tarvel Budget");
  await expect(page.getByText("Check your connection and try again.")).toBeVisible();
  await expectAccessible(page);
  failing = false;
  await context.setOffline(true);
  await context.setOffline(false);
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
});

test("a stopped service shows the unreachable screen and Try again asks again", async ({
  page,
}) => {
  await serveClient(page, service.origin, { passApi: true });
  const origin = service.origin;
  await service.stop();
  service = null;
  await page.goto(origin + "/");
  await expect(heading(page)).toHaveText("Can't reach Tarvel Budget");
  const asked = page.waitForRequest("**/api/me");
  await page.getByRole("button", { name: "Try again" }).click();
  await asked;
  await expect(heading(page)).toHaveText("Can't reach Tarvel Budget");
});

test("local sign-in, terms, set-up, then the frame on the accounts page", async ({ page }) => {
  await signIn(page);
  await expect(page.locator(".terms li")).toHaveCount(6);
  await expect(page.locator(".terms li").first()).toContainText(
    "Not financial advice. Tarvel Budget, its forecasts and its AI are tools",
  );
  // Local sign-in: no Tarvel account holds the data; it is all on this computer.
  await expect(page.locator(".terms li").nth(5)).toHaveText(
    "Everything stays in one file on this computer: export your transactions at any time from Transactions › Export, or delete the file to remove it all. Privacy: www.tarvel.example/privacy.",
  );
  await expect(page.locator(".terms")).not.toContainText("Tarvel account");
  // The data point is the running service's own: here one plain file on this computer.
  const { data_notice: notice } = await (
    await page.request.get(service.origin + "/api/auth/app-config")
  ).json();
  await expect(page.locator(".terms li").nth(2)).toHaveText(`Where your data is kept. ${notice}`);
  await expect(page.locator(".terms")).not.toContainText("our own servers in the UK");
  await expect(page.locator(".terms")).not.toContainText("stored encrypted");
  await expect(page.locator(".terms a")).toHaveText("www.tarvel.example/privacy");
  await expect(page.locator("#terms-ok")).not.toBeChecked();
  await expectAccessible(page);
  await page.emulateMedia({ colorScheme: "dark" });
  for (const width of [760, 761]) {
    await page.setViewportSize({ width, height: 800 });
    await page.screenshot({ path: test.info().outputPath(`terms-dark-${width}.png`) });
  }
  await page.emulateMedia({ colorScheme: "light" });

  // Unticked: the service refuses and the screen stays as it was.
  await page.getByRole("button", { name: "Continue" }).click();
  const error = page.locator(".signin-card [role=alert]");
  await expect(error).not.toHaveText("");
  await expect(heading(page)).toHaveText("Before you start");

  await page.locator("#terms-ok").check();
  await page.getByRole("button", { name: "Continue" }).click();
  await expect(heading(page)).toHaveText("Set up your budget");
  const days = page.getByLabel("Your budget month starts on");
  const options = await days.locator("option").allTextContents();
  expect(options).toHaveLength(28);
  expect([options[0], options[1], options[2], options[20], options[27]]).toEqual([
    "1st (calendar months)",
    "2nd",
    "3rd",
    "21st",
    "28th",
  ]);
  await expect(days).toHaveValue("1");
  await expect(page.getByLabel(/Start with a set of UK household categories/)).toBeChecked();
  await expectAccessible(page);

  await days.selectOption("25");
  // The accounts page may tidy its address once its form is open: record what was set.
  await page.evaluate(() => {
    window.hashes = [];
    window.addEventListener("hashchange", () => window.hashes.push(location.hash));
  });
  await page.getByRole("button", { name: "Create my budget" }).click();
  await expect(page.locator(".topbar")).toBeVisible();
  await expect.poll(() => page.evaluate(() => window.hashes[0])).toBe("#/accounts?new=1");
  await expect(page.locator(".side-link.on")).toHaveText("Accounts");
  await expect(page.locator(".side-link.on")).toHaveAttribute("aria-current", "page");
  await expect(page).toHaveTitle("Accounts · Tarvel Budget");
  const me = await (await page.request.get(service.origin + "/api/me")).json();
  const budget = await (
    await page.request.get(`${service.origin}/api/b/${me.budgets[0].id}`)
  ).json();
  expect(budget.settings.month_start).toBe(25);
  expect(budget.set_up).toBe(true);
});

test("a service that says nothing of how it keeps the data gets the product's own terms", async ({
  page,
}) => {
  await page.route("**/api/auth/app-config", (route) =>
    route.fulfill({ json: { devLogin: true, issuer: "", clientId: "" } }),
  );
  await signIn(page);
  await expect(page.locator(".terms li").nth(2)).toHaveText(
    "Your data stays with Tarvel. Statements are read by Tarvel's own AI on our own servers in the UK. Payees, descriptions, notes, account names and uploaded files are stored encrypted. Uploaded files are deleted after 90 days.",
  );
});

test("with an identity provider the screens speak of Tarvel ID and the Tarvel account", async ({
  page,
}) => {
  await page.route("**/api/auth/app-config", (route) =>
    route.fulfill({ json: { devLogin: false, issuer: "https://id.test/", clientId: "budget" } }),
  );
  await page.goto(service.origin + "/");
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
  await expect(page.locator(".signin-card button")).toHaveText([
    "Sign in with Tarvel ID",
    "Create a free Tarvel ID",
  ]);
  // Signed in by the service's own pages, the terms name the Tarvel account.
  await page.goto(service.origin + "/auth/login?return=%2F");
  await expect(heading(page)).toHaveText("Before you start");
  await expect(page.locator(".terms li").nth(5)).toHaveText(
    "Download or delete your data at any time from your Tarvel account. Privacy: www.tarvel.example/privacy.",
  );
});

test("a new household, the budget switcher and sign-out", async ({ page }) => {
  const me = await signIn(page);
  const personal = me.budgets[0].id;
  for (const [p, body] of [
    ["terms", { accept: true }],
    ["setup", { month_start: 1, starter: true }],
  ]) {
    const res = await page.request.post(`${service.origin}/api/b/${personal}/${p}`, { data: body });
    expect(res.ok()).toBe(true);
  }
  await page.goto(service.origin + "/#/home");
  await page.reload();
  await expect(page.locator(".budget-name")).toHaveText(me.budgets[0].name);
  await expect(page.locator(".side-foot")).toHaveText("Personal budget");
  await expect(page.locator(".side-link.on")).toHaveText("Home");

  const created = [];
  page.on("request", (r) => r.url().endsWith("/api/households") && created.push(r.method()));

  // A blank name sends nothing.
  await page.getByRole("button", { name: "Switch budget" }).click();
  await page.getByRole("menuitem", { name: "New household budget…" }).click();
  const box = page.getByRole("textbox", { name: "Name of the household budget" });
  await expect(box).toBeFocused();
  await expect(box).toHaveAttribute("placeholder", "e.g. Our house");
  await box.fill("   ");
  await page.getByRole("button", { name: "Create" }).click();
  await expect(page.locator("dialog")).toHaveCount(0);
  expect(created).toEqual([]);

  await page.getByRole("button", { name: "Switch budget" }).click();
  await page.getByRole("menuitem", { name: "New household budget…" }).click();
  await box.fill("Our house");
  await box.press("Enter");
  await expect(heading(page)).toHaveText("Before you start: Our house");
  expect(created).toEqual(["POST"]);
  // Local sign-in has no Tarvel Accounts to invite people in.
  await expect(page.locator(".toast")).toHaveText("Household created.");

  // The picker goes back to the personal budget, which is ready.
  const picker = page.getByRole("combobox", { name: "Budget" });
  await expect(picker.locator("option")).toHaveText([me.budgets[0].name, "Our house"]);
  await picker.selectOption({ label: me.budgets[0].name });
  await expect(page.locator(".topbar")).toBeVisible();

  // The switcher lists both, ticks the current one, and opening the household gates it.
  await page.getByRole("button", { name: "Switch budget" }).click();
  const items = page.getByRole("menuitem");
  await expect(items).toHaveText([
    me.budgets[0].name,
    "Our house (household)",
    "New household budget…",
  ]);
  await expect(items.nth(0).locator("svg")).toHaveCount(2);
  await expect(items.nth(1).locator("svg")).toHaveCount(1);
  await expectAccessible(page);
  await page.keyboard.press("Escape");
  await expect(page.locator(".menu")).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Switch budget" })).toBeFocused();

  await page.getByRole("button", { name: "Switch budget" }).click();
  await page.getByRole("menuitem", { name: "Our house (household)" }).click();
  await expect(heading(page)).toHaveText("Before you start: Our house");
  await picker.selectOption({ label: me.budgets[0].name });

  // Sign-out ends the session and goes where the service says.
  await page.getByRole("button", { name: "Your account" }).click();
  // Local sign-in: the person's own name, which leads to Settings rather than an account page.
  await expect(page.getByRole("menuitem")).toHaveText([
    me.name,
    "Settings",
    "About Tarvel Budget",
    "Sign out",
  ]);
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await expect(heading(page)).toHaveText("A budget that keeps itself on track");
  expect((await page.request.get(service.origin + "/api/me")).status()).toBe(401);
});

test("a member who may not manage is asked to wait for the owner", async ({ page }) => {
  const me = await signIn(page);
  const owner = newUser(service, "Olive Owner");
  const house = await call(service, owner.token, "POST", "/api/households", { name: "Flat 4" });
  service.admin("member", "add", "--budget", house.id, "--email", me.email, "--role", "member");
  await page.evaluate((id) => localStorage.setItem("tarvel-budget-current", id), house.id);
  await page.reload();
  await expect(heading(page)).toHaveText("Before you start: Flat 4");
  await expect(page.getByText("Ask this budget's owner to accept the terms first.")).toBeVisible();
  await expect(page.locator("#terms-ok")).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Continue" })).toHaveCount(0);
  await expect(page.locator(".terms")).toBeVisible();
  await expectAccessible(page);

  // Terms accepted by the owner but no set-up yet.
  await call(service, owner.token, "POST", `/api/b/${house.id}/terms`, { accept: true });
  await page.reload();
  await expect(heading(page)).toHaveText("Almost ready");
  await expect(page.getByText("This budget's owner hasn't set it up yet.")).toBeVisible();
  await expectAccessible(page);

  const picker = page.getByRole("combobox", { name: "Budget" });
  await expect(picker).toHaveValue(house.id);
  await picker.selectOption(me.budgets.find((b) => b.personal).id);
  await expect(heading(page)).toHaveText("Before you start");
  await expect(page.locator("#terms-ok")).toBeVisible();
});
