// A household server as it is meant to run: the service on PostgreSQL, behind nginx over TLS,
// with its public address set, and people signing in through the test identity provider. The
// owner invites a second person (another browser context), who joins as a member; each sees the
// other's new transaction; the member can't do what only owners and admins may; and once
// removed, their next call is refused.
import { test, expect } from "@playwright/test";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ownersHousehold } from "../support/household.js";
import { startService } from "../support/service.js";
import { startPostgresql } from "../support/postgresql.js";
import { freePort, startTlsProxy } from "../support/tls-proxy.js";
import { startTestProvider } from "../support/test-provider.js";
import { launchTrustingBrowser } from "../support/trusting-browser.js";

test.setTimeout(240_000);

const owner = { email: "olive@example.com", password: "owner pass 42", name: "Olive Owner" };
const joiner = { email: "jo@example.com", password: "joiner pass 42", name: "Jo Joiner" };
let folder, provider, postgresql, service, proxy, browser, householdId, site;

test.beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "tarvel-household-proxy-"));
  const setUp = await startTestProvider(folder, [owner, joiner]);
  provider = setUp.provider;
  postgresql = await startPostgresql();
  const port = await freePort();
  site = `https://localhost:${port}`;
  service = await startService({
    localSignIn: false,
    db: await postgresql.database(),
    args: [...setUp.serviceArgs, "--public-url", site],
  });
  proxy = await startTlsProxy({
    folder,
    port,
    upstream: `127.0.0.1:${service.port}`,
    certificate: setUp.certificate,
  });
  setUp.acceptService(site);

  // The owner's household, made and set up through the service's calls.
  const made = await ownersHousehold(service, owner, "Maple Street");
  householdId = made.id;
  await made.call("POST", `/api/b/${householdId}/accounts`, { name: "Joint account" });

  browser = await launchTrustingBrowser(folder, setUp.certificate);
});

test.afterAll(async () => {
  await browser?.close();
  await proxy?.stop();
  await service?.stop();
  await postgresql?.stop();
  await provider?.close();
  rmSync(folder, { recursive: true, force: true });
});

async function signInAtProvider(page, person) {
  await expect(page).toHaveURL(new RegExp(`^${provider.origin}/authorize\\?`));
  // The provider is asked to send the person back to the public address, not the service's own.
  expect(new URL(page.url()).searchParams.get("redirect_uri")).toBe(`${site}/auth/callback`);
  await page.getByLabel("E-mail address").fill(person.email);
  await page.getByLabel("Password").fill(person.password);
  await page.getByRole("button", { name: "Sign in" }).click();
}

async function addTransaction(page, payee, pounds) {
  await page.goto(`${site}/#/transactions`);
  await page.getByRole("button", { name: "Add", exact: true }).click();
  const dialog = page.getByRole("dialog", { name: "Add a transaction" });
  await dialog.getByLabel("Amount (£)").fill(pounds);
  await dialog.getByLabel("Payee").fill(payee);
  await dialog.getByRole("button", { name: "Add", exact: true }).click();
  await expect(dialog).toBeHidden();
  await expect(page.getByText(payee)).toBeVisible();
}

// The status of a call the page makes with its own session.
function statusOf(page, method, url, body) {
  return page.evaluate(
    async ([m, u, b]) =>
      (
        await fetch(u, {
          method: m,
          headers: { "Content-Type": "application/json" },
          body: b && JSON.stringify(b),
        })
      ).status,
    [method, url, body],
  );
}

test("two people share a household through the TLS proxy, on PostgreSQL", async () => {
  const ownerContext = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const ownerPage = await ownerContext.newPage();
  ownerPage.on("dialog", (dialog) => dialog.accept());

  await ownerPage.goto(`${site}/people?budget=${householdId}`);
  await ownerPage.getByRole("link", { name: "Sign in" }).click();
  await signInAtProvider(ownerPage, owner);
  await expect(ownerPage).toHaveURL(`${site}/people?budget=${householdId}`);
  await expect(ownerPage.getByRole("heading", { name: "People in Maple Street" })).toBeVisible();
  // Behind TLS, the session's cookie is only ever sent over https.
  const cookies = await ownerContext.cookies(site);
  expect(cookies.length).toBeGreaterThan(0);
  for (const cookie of cookies) expect(cookie.secure, cookie.name).toBe(true);

  await ownerPage.getByRole("button", { name: "Make an invitation link" }).click();
  const linkBox = ownerPage.getByRole("textbox", { name: "Invitation link" });
  await expect(linkBox).toHaveValue(new RegExp(`^${site}/join#`));
  const link = await linkBox.inputValue();

  // The second person, in a browser of their own, opens the link, signs in and joins.
  const joinerContext = await browser.newContext({ viewport: { width: 1280, height: 820 } });
  const joinerPage = await joinerContext.newPage();
  joinerPage.on("dialog", (dialog) => dialog.accept());
  await joinerPage.goto(link);
  await joinerPage.getByRole("link", { name: "Sign in to join" }).click();
  await signInAtProvider(joinerPage, joiner);
  await expect(joinerPage).toHaveURL(`${site}/join`);
  await joinerPage.getByRole("button", { name: "Join Maple Street" }).click();
  await expect(joinerPage.getByRole("status")).toHaveText("You've joined Maple Street.");
  await joinerPage.getByRole("button", { name: "Open the budget" }).click();
  await expect(joinerPage.locator(".budget-name")).toHaveText("Maple Street");

  // Each sees what the other added.
  await ownerPage.evaluate((id) => localStorage.setItem("tarvel-budget-current", id), householdId);
  await addTransaction(ownerPage, "Window cleaner", "12.00");
  await addTransaction(joinerPage, "Corner shop", "4.50");
  await ownerPage.goto(`${site}/#/home`);
  await ownerPage.goto(`${site}/#/transactions`);
  await expect(ownerPage.getByText("Corner shop")).toBeVisible();
  await joinerPage.goto(`${site}/#/home`);
  await joinerPage.goto(`${site}/#/transactions`);
  await expect(joinerPage.getByText("Window cleaner")).toBeVisible();

  // A member keeps to a member's part: no accounts made, nobody invited or removed.
  await joinerPage.goto(`${site}/#/accounts`);
  await expect(joinerPage.getByRole("heading", { name: "Accounts" })).toBeVisible();
  await expect(joinerPage.getByRole("button", { name: "Add an account" })).toHaveCount(0);
  await joinerPage.goto(`${site}/people?budget=${householdId}`);
  await expect(joinerPage.getByRole("heading", { name: "People in Maple Street" })).toBeVisible();
  await expect(joinerPage.getByRole("button", { name: "Make an invitation link" })).toHaveCount(0);
  await expect(joinerPage.getByRole("button", { name: "Remove" })).toHaveCount(0);
  const base = `/api/b/${householdId}`;
  expect(await statusOf(joinerPage, "POST", `${base}/invitations`, { role: "member" })).toBe(403);
  expect(await statusOf(joinerPage, "POST", `${base}/accounts`, { name: "Mine" })).toBe(403);
  expect(await statusOf(joinerPage, "PUT", `${base}/settings`, { month_start: 2 })).toBe(403);
  expect(await statusOf(joinerPage, "GET", `${base}/transactions?limit=5`)).toBe(200);

  // Removed, their very next call is refused.
  await ownerPage.goto(`${site}/people?budget=${householdId}`);
  const row = ownerPage.getByRole("listitem").filter({ hasText: joiner.email });
  await expect(row.getByRole("combobox")).toHaveValue("member");
  await row.getByRole("button", { name: "Remove" }).click();
  await expect(ownerPage.getByRole("listitem").filter({ hasText: joiner.email })).toHaveCount(0);
  expect(await statusOf(joinerPage, "GET", `${base}/transactions?limit=5`)).toBe(403);
  expect(await statusOf(joinerPage, "POST", `${base}/transactions`, {})).toBe(403);

  await joinerContext.close();
  await ownerContext.close();
});
