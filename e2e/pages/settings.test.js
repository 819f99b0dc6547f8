// The settings page for owners and members, the household's people and the browser's sessions,
// against the real service.
import { test } from "@playwright/test";
import {
  devClient,
  expect,
  expectAccessible,
  openInBrowser,
  openInDesktop,
  personalBudget,
  readyBudget,
  withService,
} from "./pages-support.js";

const MANAGE_URL = "https://accounts.example.test/household";

const service = withService(test);

function recordPuts(page) {
  const puts = [];
  page.on("request", (req) => {
    if (req.method() === "PUT") puts.push(req.postDataJSON());
  });
  return puts;
}

test("an owner saves each setting and sees it after the reload", async ({ page }) => {
  const { origin } = service();
  const client = await devClient(origin);
  const budget = await personalBudget(client);
  const start = (await budget.get("")).settings;
  await budget.put("/settings", { ...start, ai_threshold: 0.855 });
  const puts = recordPuts(page);
  await openInBrowser(page, origin, "#/settings");

  const slider = page.getByRole("slider", { name: "How sure the AI must be" });
  await expect(slider).toHaveValue("86");
  await expect(page.locator(".range output")).toHaveText("86%");
  const monthStart = page.getByLabel("Each budget month starts on the");
  const days = await monthStart.locator("option").allTextContents();
  expect(days).toHaveLength(28);
  expect([
    days[0],
    days[1],
    days[2],
    days[10],
    days[11],
    days[12],
    days[20],
    days[21],
    days[22],
    days[27],
  ]).toEqual(["1st", "2nd", "3rd", "11th", "12th", "13th", "21st", "22nd", "23rd", "28th"]);
  await expect(
    page.getByText("This is your personal budget: only you can see it.", { exact: false }),
  ).toBeVisible();

  // Unchanged: the threshold goes back as whole per cents.
  await page.getByRole("button", { name: "Save settings" }).click();
  await expect(page.locator(".toast", { hasText: "Saved." })).toBeVisible();
  expect(puts.at(-1).ai_threshold).toBe(0.86);

  // A wrong or negative amount stops the save.
  const unplanned = page.getByLabel("Point out unplanned spending of at least (£)");
  for (const text of ["-5", "fifty", "", "50,00"]) {
    // Emptied first, so that each refusal is seen afresh.
    await page.getByRole("alert").evaluate((line) => (line.textContent = ""));
    await unplanned.fill(text);
    await page.getByRole("button", { name: "Save settings" }).click();
    await expect(page.getByRole("alert")).toHaveText(
      "Unplanned spending: enter an amount like 50.",
    );
  }
  expect(puts).toHaveLength(1);

  const aiAuto = page.getByLabel(
    "Let the AI make changes itself when it's sure enough (otherwise everything waits in Review)",
  );
  const replan = page.getByLabel(
    "When a category goes over budget, cover it from flexible categories (in the order set on the Budget page)",
  );
  const summaries = page.getByLabel("Weekly and month-end notes on how the budget is doing");
  const wanted = { ai_auto: !start.ai_auto, replan: !start.replan, summaries: !start.summaries };
  await aiAuto.setChecked(wanted.ai_auto);
  await replan.setChecked(wanted.replan);
  await summaries.setChecked(wanted.summaries);
  await slider.fill("70");
  await expect(page.locator(".range output")).toHaveText("70%");
  await unplanned.fill("50");
  await page.getByLabel("Flag a planned payment as late after (days)").fill("5");
  await monthStart.selectOption({ label: "21st" });
  await page.getByRole("button", { name: "Save settings" }).click();
  await expect(page.locator(".toast", { hasText: "Saved." })).toHaveCount(2);
  expect(puts.at(-1)).toEqual({
    ...wanted,
    ai_threshold: 0.7,
    unexpected_pence: 5000,
    late_days: 5,
    month_start: 21,
  });

  await page.reload();
  await expect(slider).toHaveValue("70");
  await expect(unplanned).toHaveValue("50.00");
  await expect(page.getByLabel("Flag a planned payment as late after (days)")).toHaveValue("5");
  await expect(monthStart).toHaveValue("21");
  await expect(aiAuto).toBeChecked({ checked: wanted.ai_auto });
  await expect(replan).toBeChecked({ checked: wanted.replan });
  await expect(summaries).toBeChecked({ checked: wanted.summaries });
  expect((await budget.get("")).settings).toMatchObject({
    unexpected_pence: 5000,
    late_days: 5,
    month_start: 21,
    ai_threshold: 0.7,
  });
});

test("at 390 px the page fits the phone's width, light and dark", async ({ page }) => {
  const { origin } = service();
  await personalBudget(await devClient(origin));
  await page.setViewportSize({ width: 390, height: 844 });
  await openInBrowser(page, origin, "#/settings");
  const download = page.getByRole("link", {
    name: "Export transactions (Transactions › Export)",
  });
  // Local sign-in: no Tarvel account to download or delete anything from.
  await expect(
    page.getByRole("link", { name: "Download or delete everything (My Tarvel account)" }),
  ).toHaveCount(0);
  for (const colorScheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme });
    await expect(download).toBeVisible();
    const [wide, shown] = await page
      .locator("#main")
      .evaluate((main) => [main.scrollWidth, main.clientWidth]);
    expect(wide).toBe(shown);
    await download.scrollIntoViewIfNeeded();
    await expect(download).toBeInViewport({ ratio: 1 });
    await page.screenshot({ path: test.info().outputPath(`settings-390-${colorScheme}.png`) });
  }
});

test("Your data says what the running service does with the data, and where its file is", async ({
  page,
}) => {
  const svc = service();
  await personalBudget(await devClient(svc.origin));
  const config = await (await fetch(`${svc.origin}/api/auth/app-config`)).json();
  const section = page.locator("section", {
    has: page.getByRole("heading", { name: "Your data" }),
  });

  // The local service: one plain file on this computer, and it says so.
  await openInBrowser(page, svc.origin, "#/settings");
  await expect(section.locator("p").first()).toHaveText(config.data_notice);
  await expect(section).toContainText("is not encrypted");
  await expect(section).not.toContainText("stored encrypted");
  await expect(section.locator(".data-file")).toHaveText(`Database file: ${svc.db}`);
  await page.setViewportSize({ width: 390, height: 844 });
  await section.locator(".data-file").scrollIntoViewIfNeeded();
  await page.screenshot({ path: test.info().outputPath("your-data-local-390.png") });
  await page.setViewportSize({ width: 1280, height: 800 });

  // A service that says nothing keeps the product's own promises.
  await page.route("**/api/auth/app-config", (route) =>
    route.fulfill({ json: { devLogin: false, issuer: "", clientId: "" } }),
  );
  await page.reload();
  await expect(section.locator("p").first()).toHaveText(
    "Payees, descriptions, notes, account names and uploaded statements are stored encrypted. Uploaded files are deleted after 90 days.",
  );
  await expect(section.locator(".data-file")).toHaveCount(0);
  // Signed in through an identity provider, the person has a Tarvel account.
  await expect(
    section.getByRole("link", { name: "Download or delete everything (My Tarvel account)" }),
  ).toBeVisible();
});

test("the browser lists its sign-in sessions, and signing another one out ends it at the service", async ({
  page,
}) => {
  const { origin } = service();
  const client = await devClient(origin);
  await personalBudget(client);
  await openInBrowser(page, origin, "#/settings");
  const section = page.locator("section", {
    has: page.getByRole("heading", { name: "Where you're signed in" }),
  });
  await expect(section.locator("li")).toHaveCount(2);
  await expect(section.locator("li", { hasText: "(this one)" }).getByRole("button")).toHaveCount(0);
  const other = section.locator("li", { hasText: "Page tests" });
  await expect(other).toContainText(/Today, \d\d:\d\d/);
  expect(
    (await fetch(`${origin}/api/me`, { headers: { Authorization: `Bearer ${client.token}` } }))
      .status,
  ).toBe(200);
  await other.getByRole("button", { name: "Sign out" }).click();
  await expect(section.locator("li")).toHaveCount(1);
  expect(
    (await fetch(`${origin}/api/me`, { headers: { Authorization: `Bearer ${client.token}` } }))
      .status,
  ).toBe(401);
});

test("a household member sees every control disabled, the people and no sessions in the desktop host", async ({
  page,
}) => {
  const svc = service();
  const owner = await devClient(svc.origin);
  const { id } = await owner.call("POST", "/api/households", { name: "Home" });
  await readyBudget(owner, id);
  svc.admin("user", "add", "--email", "mo@example.test", "--name", "Mo");
  svc.admin("user", "add", "--email", "nameless@example.test", "--name", "");
  svc.admin("member", "add", "--budget", id, "--email", "mo@example.test", "--role", "member");
  svc.admin("member", "add", "--budget", id, "--email", "nameless@example.test", "--role", "admin");
  const token = svc.admin("token", "--email", "mo@example.test", "--device", "Mo's desktop");

  await openInDesktop(page, svc.origin, token, "#/settings", id);
  await expect(
    page.getByText("Only this budget's owners and admins can change settings."),
  ).toBeVisible();
  await expect(page.getByRole("button", { name: "Save settings" })).toHaveCount(0);
  const controls = page.locator(".main input, .main select");
  await expect(controls).toHaveCount(7);
  for (const control of await controls.all()) await expect(control).toBeDisabled();

  const people = page.locator("section", { has: page.getByRole("heading", { name: "People" }) });
  const owners = await owner.call("GET", "/api/me");
  const rows = people.locator("li");
  await expect(rows).toHaveCount(3);
  await expect(rows.filter({ hasText: "Mo (you)" })).toContainText("mo@example.test");
  await expect(rows.filter({ hasText: "Mo (you)" }).locator(".chip")).toHaveText("member");
  await expect(
    rows.filter({ hasText: "nameless@example.test" }).locator(".grow > div").first(),
  ).toHaveText("nameless@example.test");
  await expect(rows.filter({ hasText: owners.email })).not.toContainText("(you)");
  await expect(
    people.getByRole("link", { name: "Invite or remove people (Tarvel Accounts)" }),
  ).toHaveCount(0);
  await expect(people.locator("p.muted")).toHaveText(
    "Local sign-in has no accounts to invite people from: only you sign in here.",
  );

  await expect(page.getByRole("heading", { name: "Where you're signed in" })).toHaveCount(0);
  await expect(page.getByRole("link", { name: "Terms" })).toHaveAttribute(
    "href",
    `${owners.website}/terms`,
  );
});

test.describe("with a household management page", () => {
  const managed = withService(test, { args: ["--manage-url", MANAGE_URL] });

  test("a household shows the invite link when the service names one, and the page passes axe", async ({
    page,
  }) => {
    test.setTimeout(180_000);
    const { origin } = managed();
    const client = await devClient(origin);
    const { id } = await client.call("POST", "/api/households", { name: "Home" });
    await readyBudget(client, id);
    await page.addInitScript(
      (budgetId) => localStorage.setItem("tarvel-budget-current", budgetId),
      id,
    );
    await openInBrowser(page, origin, "#/settings");
    const invite = page.getByRole("link", { name: "Invite or remove people (Tarvel Accounts)" });
    await expect(invite).toHaveAttribute("href", MANAGE_URL);
    await expect(invite).toHaveAttribute("target", "_blank");
    await expect(invite).toHaveAttribute("rel", /noopener/);
    const people = page.locator("section", { has: page.getByRole("heading", { name: "People" }) });
    await expect(people.locator("li")).toHaveText([/\(you\)/]);
    await expectAccessible(page, () => expect(invite).toBeVisible());
    await page.screenshot({ path: test.info().outputPath("settings-wide.png"), fullPage: true });
  });
});
