// The accounts page as owners and members use it, against the real service.
import { test } from "@playwright/test";
import { callsSettled, followCalls } from "../support/calls.js";
import {
  addAccount,
  addTransaction,
  devClient,
  expect,
  dialogTitled,
  expectAccessible,
  HOSTILE,
  openInBrowser,
  openInDesktop,
  personalBudget,
  readyBudget,
  withService,
} from "./pages-support.js";

const service = withService(test);

// The bodies the page sends to the accounts routes, in order.
function recordAccountCalls(page) {
  const calls = [];
  page.on("request", (req) => {
    if (/\/accounts(\/|$)/.test(new URL(req.url()).pathname) && req.method() !== "GET") {
      calls.push({ method: req.method(), body: req.postDataJSON() });
    }
  });
  return calls;
}

test("a new budget's owner gets the editor over the empty list, adds an account and is offered the import", async ({
  page,
}) => {
  const { origin } = service();
  await personalBudget(await devClient(origin));
  const calls = recordAccountCalls(page);
  await openInBrowser(page, origin, "#/accounts?new=1");

  const editor = dialogTitled(page, "Add an account");
  await expect(editor).toBeVisible();
  await expect(page.locator(".main .empty")).toContainText("No accounts yet.");
  expect(new URL(page.url()).hash).toBe("#/accounts");
  await expect(editor.getByLabel("Name")).toBeFocused();
  await expect(editor.getByLabel("Balance (£)")).toHaveValue("");
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Cancel", "Add"]);

  await editor.getByLabel("Name").fill(`Joint ${HOSTILE}`);
  await editor.getByLabel("Type").selectOption("Savings");
  await editor.getByLabel("Bank").fill("Nationwide");
  await editor.getByLabel("Balance on").fill("2025-02-01");
  await editor.getByLabel("Balance (£)").fill("");
  await editor.getByRole("button", { name: "Add" }).click();

  await expect(editor).toBeHidden();
  expect(calls).toEqual([
    {
      method: "POST",
      body: {
        name: `Joint ${HOSTILE}`,
        kind: "savings",
        bank: "Nationwide",
        opening_pence: null,
        opening_date: "2025-02-01",
      },
    },
  ]);
  const row = page.locator(".acct");
  await expect(row).toHaveCount(1);
  await expect(row.locator("strong")).toHaveText(`Joint ${HOSTILE}`);
  await expect(row).toContainText("Savings · Nationwide · 0 transactions");
  await expect(page.locator(".main img")).toHaveCount(0);

  const toast = page.locator(".toast", { hasText: "Added. Next: import a statement for it." });
  await toast.getByRole("button", { name: "Import" }).click();
  await expect(page).toHaveURL(/#\/import$/);
});

test("leaving #/accounts?new=1 before it has loaded leaves the next page and its address alone", async ({
  page,
}) => {
  const { origin } = service();
  await personalBudget(await devClient(origin));
  await followCalls(page);
  // The boot reads the lists once; the accounts page reads them again, and that answer waits.
  let lists = 0;
  let held = null;
  const accountList = (url) => url.pathname.endsWith("/accounts");
  await page.route(accountList, (route) => {
    lists += 1;
    if (lists === 2) held = route;
    else route.fallback();
  });
  await openInBrowser(page, origin, "#/accounts?new=1");
  await expect.poll(() => held !== null).toBe(true);
  await expect(page.locator("#main .loading")).toHaveText("Loading…");

  await page.locator(".side-link", { hasText: "Home" }).click();
  await expect(page).toHaveTitle("Home · Tarvel Budget");
  await expect(page.locator("#main .view-title")).toHaveText("Welcome");
  await held.continue();
  await page.unroute(accountList);
  await callsSettled(page);

  await expect(page.getByRole("dialog")).toHaveCount(0);
  expect(new URL(page.url()).hash).toBe("#/home");
  await expect(page.locator("#main .view-title")).toHaveText("Welcome");
  await expect(page.locator(".side-link.on")).toHaveText("Home");
});

test("lists answered for the budget just left are not kept for the next one", async ({ page }) => {
  const { origin } = service();
  const client = await devClient(origin);
  const personal = await personalBudget(client);
  await addAccount(personal, { name: "Mine" });
  const { id } = await client.call("POST", "/api/households", { name: "Home" });
  const household = await readyBudget(client, id);
  await addAccount(household, { name: "Shared" });
  await followCalls(page);
  // The personal accounts page reads the lists again; that answer waits until Home is open.
  let held = null;
  const personalList = (url) => url.pathname === `/api/b/${personal.id}/accounts`;
  let reads = 0;
  await page.route(personalList, (route) => {
    reads += 1;
    if (reads === 2) held = route;
    else route.fallback();
  });
  await openInBrowser(page, origin, "#/accounts");
  await expect.poll(() => held !== null).toBe(true);
  await page.getByRole("button", { name: "Switch budget" }).click();
  await page.getByRole("menuitem", { name: "Home (household)" }).click();
  await expect(page.locator(".budget-name")).toHaveText("Home");
  await expect(page.locator(".acct strong")).toHaveText(["Shared"]);
  await held.continue();
  await page.unroute(personalList);
  await callsSettled(page);

  // The transactions page offers the accounts kept for Home.
  await page.locator(".side-link", { hasText: "Transactions" }).click();
  await expect(page.locator(".filters").getByLabel("Account").locator("option")).toHaveText([
    "All accounts",
    "Shared",
  ]);
});

test("an account saved while its list cannot be read says so, and Try again shows it", async ({
  page,
}) => {
  const { origin } = service();
  await personalBudget(await devClient(origin));
  await openInBrowser(page, origin, "#/accounts");
  await expect(page.locator(".main .empty")).toContainText("No accounts yet.");
  let failing = false;
  await page.route("**/accounts", (route) =>
    failing && route.request().method() === "GET"
      ? route.fulfill({ status: 503, json: { error: "The accounts are resting." } })
      : route.fallback(),
  );
  await page.getByRole("button", { name: "Add an account" }).click();
  const editor = dialogTitled(page, "Add an account");
  await editor.getByLabel("Name").fill("Joint");
  failing = true;
  await editor.getByRole("button", { name: "Add" }).click();

  await expect(editor).toBeHidden();
  const block = page.locator("#main .empty");
  await expect(block.locator("p")).toHaveText("The accounts are resting.");
  await expect(
    page.locator(".toast", { hasText: "Added. Next: import a statement for it." }),
  ).toBeVisible();
  failing = false;
  await block.getByRole("button", { name: "Try again" }).click();
  await expect(page.locator(".acct strong")).toHaveText(["Joint"]);
});

test("a member who may not manage sees the list only, and the address keeps its query", async ({
  page,
}) => {
  const svc = service();
  const owner = await devClient(svc.origin);
  const { id } = await owner.call("POST", "/api/households", { name: "Home" });
  const budget = await readyBudget(owner, id);
  await addAccount(budget, { name: "Shared", opening_pence: 5000 });
  svc.admin("user", "add", "--email", "mo@example.test", "--name", "Mo");
  svc.admin("member", "add", "--budget", id, "--email", "mo@example.test", "--role", "member");
  const token = svc.admin("token", "--email", "mo@example.test");

  await openInDesktop(page, svc.origin, token, "#/accounts?new=1", id);
  await expect(page.locator(".acct")).toHaveText(/Shared/);
  await expect(page.getByRole("dialog")).toHaveCount(0);
  expect(new URL(page.url()).hash).toBe("#/accounts?new=1");
  await expect(page.getByRole("button", { name: "Add an account" })).toHaveCount(0);
  await expect(page.getByRole("button", { name: "Edit" })).toHaveCount(0);
  await expect(page.locator(".main").getByRole("link", { name: "Import" })).toHaveAttribute(
    "href",
    /^#\/import\?account=/,
  );
});

test("a press that starts in a field and ends on the backdrop keeps the editor and what was typed", async ({
  page,
}) => {
  const { origin } = service();
  await personalBudget(await devClient(origin));
  await openInBrowser(page, origin, "#/accounts");
  await page.getByRole("button", { name: "Add an account" }).click();
  const editor = dialogTitled(page, "Add an account");
  const name = editor.getByLabel("Name");
  await name.fill("Joint account");

  // Selecting the text with the mouse and letting go outside the card.
  const box = await name.boundingBox();
  await page.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(5, 5, { steps: 5 });
  await page.mouse.up();
  await expect(editor).toBeVisible();
  await expect(name).toHaveValue("Joint account");

  // A press on the backdrop itself still closes it.
  await page.mouse.click(5, 5);
  await expect(editor).toBeHidden();
});

test("counts, the total without archived accounts, archive, unarchive, edit and delete", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const one = await addAccount(budget, { name: "One", bank: "Monzo", opening_pence: 10000 });
  const two = await addAccount(budget, { name: "Two", kind: "credit", opening_pence: -2000 });
  await addAccount(budget, { name: "Empty", kind: "cash", opening_pence: 700 });
  await addTransaction(budget, { account_id: one.id, amount: -2500, date: "2025-03-03" });
  await addTransaction(budget, { account_id: two.id, amount: -100, date: "2025-03-04" });
  await addTransaction(budget, { account_id: two.id, amount: -400, date: "2025-03-05" });
  const calls = recordAccountCalls(page);
  await openInBrowser(page, origin, "#/accounts");

  const rows = page.locator(".acct");
  const row = (name) => page.locator(".acct", { has: page.locator("strong", { hasText: name }) });
  await expect(rows).toHaveCount(3);
  await expect(row("One")).toContainText("Current account · Monzo · 1 transaction · latest 3 Mar");
  await expect(row("One")).toContainText("£75.00");
  await expect(row("Two")).toContainText("Credit card · 2 transactions · latest 5 Mar");
  await expect(row("Two").locator(".bad")).toHaveText("-£25.00");
  await expect(row("Empty")).toContainText("Cash · 0 transactions");
  await expect(page.locator(".row.total")).toHaveText(/Total\s*£57\.00/);

  // With transactions: archive, then unarchive. A refusal shows over the editor, which stays.
  await row("One").getByRole("button", { name: "Edit" }).click();
  let editor = dialogTitled(page, "Edit One");
  await expect(editor.getByRole("button", { name: "Delete" })).toHaveCount(0);
  await page.route("**/accounts/*", async (route) => {
    const response = await route.fetch({
      url: route
        .request()
        .url()
        .replace(/[^/]+$/, "none"),
    });
    await route.fulfill({ response });
  });
  await editor.getByRole("button", { name: "Archive" }).click();
  const refusal = page.locator(".toast").filter({ hasNotText: "Archived." });
  await expect(refusal).toBeVisible();
  await refusal.getByRole("button", { name: "Close" }).click();
  await expect(refusal).toHaveCount(0);
  await expect(editor).toBeVisible();
  await page.unroute("**/accounts/*");
  await editor.getByRole("button", { name: "Archive" }).click();
  await expect(page.locator(".toast", { hasText: "Archived." })).toBeVisible();
  await expect(editor).toBeHidden();
  await expect(row("One")).toHaveClass(/archived/);
  await expect(row("One").locator(".chip")).toHaveText("Archived");
  await expect(page.locator(".row.total")).toHaveText(/Total\s*-£18\.00/);

  await row("One").getByRole("button", { name: "Edit" }).click();
  editor = dialogTitled(page, "Edit One");
  await editor.getByRole("button", { name: "Unarchive" }).click();
  await expect(editor).toBeHidden();
  await expect(row("One")).not.toHaveClass(/archived/);
  await expect(page.locator(".row.total")).toHaveText(/Total\s*£57\.00/);

  // Edit: a wrong amount stops the save; a minus sign makes a negative opening balance.
  await row("Two").getByRole("button", { name: "Edit" }).click();
  editor = dialogTitled(page, "Edit Two");
  await expect(editor.getByLabel("Balance (£)")).toHaveValue("-20.00");
  await editor.getByLabel("Balance (£)").fill("twelve");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor.getByRole("alert")).toHaveText("Balance: enter an amount like 12.50.");
  await expect(editor.getByLabel("Balance (£)")).toBeFocused();
  await editor.getByLabel("Name").fill("Card");
  await editor.getByLabel("Balance (£)").fill("−12.50");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  await expect(row("Card").locator("strong")).toHaveText("Card");
  await expect(row("Card").locator(".bad")).toHaveText("-£17.50");

  // Without transactions: delete after the confirmation; cancelling keeps it.
  await row("Empty").getByRole("button", { name: "Edit" }).click();
  editor = dialogTitled(page, "Edit Empty");
  await editor.getByRole("button", { name: "Delete" }).click();
  // The confirmation is named by its question.
  const confirm = page.getByRole("dialog", { name: "Delete Empty?" });
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await expect(rows).toHaveCount(3);
  await editor.getByRole("button", { name: "Delete" }).click();
  await confirm.getByRole("button", { name: "Delete" }).click();
  await expect(rows).toHaveCount(2);
  await expect(page.getByRole("dialog")).toHaveCount(0);

  // The refused archive, then the three that went through.
  expect(calls.map((c) => c.method)).toEqual(["PATCH", "PATCH", "PATCH", "PATCH", "DELETE"]);
  expect(calls[0].body).toEqual({ archived: true });
  expect(calls[1].body).toEqual({ archived: true });
  expect(calls[2].body).toEqual({ archived: false });
  expect(calls[3].body).toEqual({
    name: "Card",
    kind: "credit",
    bank: "",
    opening_pence: -1250,
    opening_date: "2025-01-01",
  });
});

test("the accounts page and its editor pass axe, light and dark, wide and narrow", async ({
  page,
}) => {
  test.setTimeout(240_000);
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const one = await addAccount(budget, { name: "One", bank: "Monzo", opening_pence: 10000 });
  await addAccount(budget, { name: "Old", kind: "loan", opening_pence: -90000 });
  await addTransaction(budget, { account_id: one.id, amount: -2500 });
  await openInBrowser(page, origin, "#/accounts");
  await page.locator(".acct").nth(1).getByRole("button", { name: "Edit" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).waitFor();
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
  await expectAccessible(page, () => expect(page.locator(".acct")).toHaveCount(2));
  await page.screenshot({ path: test.info().outputPath("accounts-wide.png"), fullPage: true });
  await page.getByRole("button", { name: "Add an account" }).click();
  await expectAccessible(page, () => expect(page.getByRole("dialog")).toBeVisible(), "dialog.dlg");
});
