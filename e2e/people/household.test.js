// Two people in one household budget, in Chromium, through the service's own people pages and
// the test identity provider over https: the owner makes an invitation link, a second person in
// another browser context signs in with it and joins as a member and sees the budget; then the
// owner removes them, and their next call is refused.
import { test, expect } from "@playwright/test";
import AxeBuilder from "@axe-core/playwright";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ownersHousehold } from "../support/household.js";
import { startService } from "../support/service.js";
import { startTestProvider } from "../support/test-provider.js";
import { launchTrustingBrowser } from "../support/trusting-browser.js";

test.setTimeout(240_000);

const owner = { email: "olive@example.com", password: "owner pass 42", name: "Olive Owner" };
const joiner = { email: "jo@example.com", password: "joiner pass 42", name: "Jo Joiner" };
let folder, provider, service, browser, householdId;

test.beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "tarvel-household-"));
  const setUp = await startTestProvider(folder, [owner, joiner]);
  provider = setUp.provider;
  service = await startService({ localSignIn: false, args: setUp.serviceArgs });
  setUp.acceptService(service.origin);

  // The owner's household, made and set up through the service's calls.
  const made = await ownersHousehold(service, owner, "Maple Street");
  householdId = made.id;

  browser = await launchTrustingBrowser(folder, setUp.certificate);
});

test.afterAll(async () => {
  await browser?.close();
  await service?.stop();
  await provider?.close();
  rmSync(folder, { recursive: true, force: true });
});

async function signInAtProvider(page, person) {
  await expect(page).toHaveURL(new RegExp(`^${provider.origin}/authorize\\?`));
  await page.getByLabel("E-mail address").fill(person.email);
  await page.getByLabel("Password").fill(person.password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

async function pictures(page, name) {
  for (const [look, width] of [
    ["light-wide", 1280],
    ["dark-wide", 1280],
    ["light-narrow", 380],
    ["dark-narrow", 380],
  ]) {
    await page.emulateMedia({ colorScheme: look.startsWith("dark") ? "dark" : "light" });
    await page.setViewportSize({ width, height: 820 });
    await page.screenshot({ path: test.info().outputPath(`${name}-${look}.png`), fullPage: true });
    // Colours differ by scheme, layout by width: one check of each is enough.
    if (look !== "light-wide" && look !== "dark-narrow") continue;
    const { violations } = await new AxeBuilder({ page }).analyze();
    expect(
      violations.map((v) => `${look}: ${v.id} ${v.nodes.map((n) => n.target).join(" ")}`),
    ).toEqual([]);
  }
  await page.emulateMedia({ colorScheme: "light" });
  await page.setViewportSize({ width: 1280, height: 820 });
}

test("the owner invites a second person, who joins and sees the budget, until removed", async () => {
  const ownerContext = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const ownerPage = await ownerContext.newPage();
  ownerPage.on("dialog", (dialog) => dialog.accept());

  // Settings › People leads to the service's own page for this household.
  const budget = await (
    await fetch(`${service.origin}/api/b/${householdId}`, {
      headers: { Authorization: `Bearer ${service.admin("token", "--email", owner.email)}` },
    })
  ).json();
  expect(budget.manage_url).toBe(`${service.origin}/people?budget=${householdId}`);

  await ownerPage.goto(budget.manage_url);
  await ownerPage.getByRole("link", { name: "Sign in" }).click();
  await signInAtProvider(ownerPage, owner);
  await expect(ownerPage.getByRole("heading", { name: "People in Maple Street" })).toBeVisible();

  // In the app, Settings › People leads to this page.
  await ownerPage.evaluate((id) => localStorage.setItem("tarvel-budget-current", id), householdId);
  await ownerPage.goto(`${service.origin}/#/settings`);
  await expect(
    ownerPage.getByRole("link", { name: "Invite or remove people (Tarvel Accounts)" }),
  ).toHaveAttribute("href", budget.manage_url);
  await ownerPage.goto(budget.manage_url);

  await ownerPage.getByRole("button", { name: "Make an invitation link" }).click();
  const linkBox = ownerPage.getByRole("textbox", { name: "Invitation link" });
  await expect(linkBox).toHaveValue(new RegExp(`^${service.origin}/join#`));
  const link = await linkBox.inputValue();
  await expect(ownerPage.getByText("Joins as member")).toBeVisible();
  await pictures(ownerPage, "people");

  // The second person, in a browser of their own, opens the link, signs in and joins.
  const joinerContext = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const joinerPage = await joinerContext.newPage();
  await joinerPage.goto(link);
  await pictures(joinerPage, "join-signed-out");
  await joinerPage.getByRole("link", { name: "Sign in to join" }).click();
  await signInAtProvider(joinerPage, joiner);
  await expect(joinerPage).toHaveURL(`${service.origin}/join`);
  await expect(
    joinerPage.getByText(`${owner.name} invited you to join Maple Street as member.`),
  ).toBeVisible();
  await pictures(joinerPage, "join");
  await joinerPage.getByRole("button", { name: "Join Maple Street" }).click();
  await expect(joinerPage.getByRole("status")).toHaveText("You've joined Maple Street.");
  await joinerPage.getByRole("button", { name: "Open the budget" }).click();
  await expect(joinerPage.locator(".budget-name")).toHaveText("Maple Street");

  // The owner sees them as a member; the link is used up.
  await ownerPage.reload();
  const row = ownerPage.getByRole("listitem").filter({ hasText: joiner.email });
  await expect(row.getByRole("combobox")).toHaveValue("member");
  await expect(ownerPage.getByText("Joins as member")).toHaveCount(0);

  // Removed, their very next call is refused.
  await row.getByRole("button", { name: "Remove" }).click();
  await expect(ownerPage.getByRole("listitem").filter({ hasText: joiner.email })).toHaveCount(0);
  const status = await joinerPage.evaluate(
    async (id) => (await fetch(`/api/b/${id}`, { credentials: "same-origin" })).status,
    householdId,
  );
  expect(status).toBe(403);
  const me = await joinerPage.evaluate(async () => (await fetch("/api/me")).json());
  expect(me.budgets.map((b) => b.id)).not.toContain(householdId);

  await joinerContext.close();
  await ownerContext.close();
});
