// The rules page against the real service: the list with each rule's words, direction,
// account, category and use; the editor adding, changing (and applying again) and deleting;
// the service's refusals; and a save answered after the user left.
import { test } from "@playwright/test";
import { callsSettled, followCalls } from "../support/calls.js";
import {
  addAccount,
  addTransaction,
  devClient,
  dialogTitled,
  expect,
  expectAccessible,
  openInBrowser,
  personalBudget,
  withService,
} from "./pages-support.js";
import { aiSettled } from "./ai-support.js";

const service = withService(test);

async function arrange() {
  const { origin } = service();
  const client = await devClient(origin);
  const budget = await personalBudget(client);
  const account = await addAccount(budget, { name: "Everyday" });
  await addAccount(budget, { name: "Savings", kind: "savings" });
  const { categories } = await budget.get("/categories");
  const spend = categories.filter((c) => c.kind === "expense" && !c.archived);
  return { origin, budget, account, food: spend[0], other: spend[1] };
}

// The rule calls the page sends, with their bodies.
function recordRuleCalls(page) {
  const calls = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (/\/rules(\/|$)/.test(url.pathname) && req.method() !== "GET") {
      calls.push({
        method: req.method(),
        path: url.pathname.replace(/^.*\/rules/, "/rules"),
        body: req.postDataJSON() ?? null,
      });
    }
  });
  return calls;
}

const rows = (page) => page.locator(".rule-list > li");

test("no rules yet, then a new rule sent as typed and listed with its words", async ({ page }) => {
  const { origin, budget, account, food } = await arrange();
  const calls = recordRuleCalls(page);
  await openInBrowser(page, origin, "#/rules");
  await expect(page.locator(".view-title")).toHaveText("Rules");
  await expect(page.locator(".page > p.muted")).toHaveText(
    "Rules run before the AI, so they always win. When you change a category the AI chose, Tarvel Budget learns a rule for that payee.",
  );
  await expect(page.locator(".empty")).toHaveText("No rules yet.");
  await expectAccessible(page, () => expect(page.locator(".empty")).toBeVisible());

  await page.getByRole("button", { name: "Add a rule" }).click();
  const editor = dialogTitled(page, "New rule");
  await expect(editor.locator(".field > span:first-child")).toHaveText([
    "Payee or description",
    "Words",
    "Direction",
    "Account",
    "Category",
  ]);
  const test_ = editor.getByLabel("Payee or description");
  await expect(test_.locator("option")).toHaveText(["contains", "starts with", "is exactly"]);
  await expect(test_).toHaveValue("contains");
  await expect(editor.getByLabel("Words")).toHaveAttribute("placeholder", "e.g. TESCO");
  const direction = editor.getByLabel("Direction");
  await expect(direction.locator("option")).toHaveText(["In or out", "Money out", "Money in"]);
  await expect(direction).toHaveValue("any");
  await expect(editor.getByLabel("Account").locator("option").first()).toHaveText("Any account");
  await expect(editor.getByLabel("Category").locator("option").first()).toHaveText("Choose…");
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Cancel", "Save"]);
  await expectAccessible(page, () => expect(editor).toBeVisible(), "dialog.dlg[open]");

  await test_.selectOption("starts");
  await editor.getByLabel("Words").fill("  TESCO ");
  await direction.selectOption("out");
  await editor.getByLabel("Account").selectOption({ label: "Everyday" });
  await editor.getByLabel("Category").selectOption(food.id);
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toHaveCount(0);
  await expect(rows(page)).toHaveCount(1);
  expect(calls).toEqual([
    {
      method: "POST",
      path: "/rules",
      body: {
        text: "  TESCO ",
        op: "starts",
        direction: "out",
        category_id: food.id,
        account_id: account.id,
      },
    },
  ]);
  const { rules } = await budget.get("/rules");
  await expect(rows(page).first().locator("> div")).toHaveText(
    `Payee or description starts with \u201c${rules[0].text}\u201d (money out) in Everyday \u2192 ${food.name} · yours · used 0 times`,
  );
  await expect(rows(page).first().getByRole("button")).toHaveText(["Edit"]);
  await expect(rows(page).first().locator("strong")).toHaveText(food.name);
  // A new rule is only added: nothing is applied, so no toast.
  expect(await page.locator(".toast").count()).toBe(0);
  await expectAccessible(page, () => expect(rows(page)).toHaveCount(1));
});

test("a changed rule is applied again and says how many it was used on", async ({ page }) => {
  const { origin, budget, account, food, other } = await arrange();
  for (const [date, payee] of [
    ["2025-03-03", "TESCO STORES 2231"],
    ["2025-03-05", "TESCO EXPRESS"],
  ]) {
    await addTransaction(budget, { account_id: account.id, date, amount: -1200, payee });
  }
  await aiSettled(budget);
  await budget.post("/rules", {
    text: "WAITROSE",
    op: "contains",
    direction: "out",
    category_id: other.id,
    account_id: null,
  });
  const calls = recordRuleCalls(page);
  await openInBrowser(page, origin, "#/rules");
  await expect(rows(page)).toHaveCount(1);
  await expect(rows(page).first()).toContainText(
    "Payee or description contains \u201cWAITROSE\u201d (money out) \u2192",
  );

  await rows(page).first().getByRole("button", { name: "Edit" }).click();
  const editor = dialogTitled(page, "Edit rule");
  await expect(editor.getByLabel("Words")).toHaveValue("WAITROSE");
  await expect(editor.getByLabel("Direction")).toHaveValue("out");
  await expect(editor.getByLabel("Account")).toHaveValue("");
  await expect(editor.getByLabel("Category")).toHaveValue(other.id);
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Delete", "Cancel", "Save"]);
  await expect(editor.getByRole("button", { name: "Delete" })).toHaveClass(/danger-text/);

  await editor.getByLabel("Words").fill("TESCO");
  await editor.getByLabel("Category").selectOption(food.id);
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(page.locator(".toast")).toHaveText(["Used on 2 transactions."]);
  await expect(editor).toHaveCount(0);
  await expect(rows(page).first()).toContainText(
    `\u201cTESCO\u201d (money out) \u2192 ${food.name}`,
  );
  const id = (await budget.get("/rules")).rules[0].id;
  expect(calls.map((c) => `${c.method} ${c.path}`)).toEqual([
    `PATCH /rules/${id}`,
    `POST /rules/${id}/apply`,
  ]);
  expect(calls[0].body).toEqual({
    text: "TESCO",
    op: "contains",
    direction: "out",
    category_id: food.id,
    account_id: null,
  });
  const { transactions } = await budget.get("/transactions?limit=200&offset=0");
  expect(transactions.map((t) => t.category_id)).toEqual([food.id, food.id]);

  // Changed again to words that match nothing: saved and applied, with no toast.
  await page.locator(".toast .ibtn").click();
  await rows(page).first().getByRole("button", { name: "Edit" }).click();
  await dialogTitled(page, "Edit rule").getByLabel("Words").fill("NOWHERE LTD");
  await dialogTitled(page, "Edit rule").getByRole("button", { name: "Save" }).click();
  await expect(dialogTitled(page, "Edit rule")).toHaveCount(0);
  await expect(rows(page).first()).toContainText("\u201cNOWHERE LTD\u201d");
  expect(calls).toHaveLength(4);
  expect(await page.locator(".toast").count()).toBe(0);
});

test("what the list says for each direction, account, source and count", async ({ page }) => {
  const { origin, budget, food } = await arrange();
  await budget.post("/rules", {
    text: "SALARY ACME",
    op: "equals",
    direction: "in",
    category_id: food.id,
    account_id: null,
  });
  await budget.post("/rules", {
    text: "PRET",
    op: "contains",
    direction: "any",
    category_id: null,
    account_id: null,
  });
  await openInBrowser(page, origin, "#/rules");
  await expect(rows(page)).toHaveCount(2);
  const [first, second] = (await budget.get("/rules")).rules;
  const row = (rule) => rows(page).filter({ hasText: `\u201c${rule.text}\u201d` });
  for (const rule of [first, second]) {
    const direction = rule.text === "PRET" ? "" : " (money in)";
    const op = rule.text === "PRET" ? "contains" : "is exactly";
    const target = rule.category_id ? food.name : "(category removed)";
    await expect(row(rule).locator("> div")).toHaveText(
      `Payee or description ${op} \u201c${rule.text}\u201d${direction} \u2192 ${target} · yours · used 0 times`,
    );
  }
  await row({ text: "SALARY ACME" }).getByRole("button", { name: "Edit" }).click();
  await expect(dialogTitled(page, "Edit rule").getByLabel("Direction")).toHaveValue("in");
  await expect(dialogTitled(page, "Edit rule").getByLabel("Payee or description")).toHaveValue(
    "equals",
  );
  await dialogTitled(page, "Edit rule").getByRole("button", { name: "Cancel" }).click();
  await row({ text: "PRET" }).getByRole("button", { name: "Edit" }).click();
  await expect(dialogTitled(page, "Edit rule").getByLabel("Direction")).toHaveValue("any");
  await expect(dialogTitled(page, "Edit rule").getByLabel("Category")).toHaveValue("");
});

test("a rule learned from a person's choice reads as learned, used once", async ({ page }) => {
  const { origin, budget, account, food } = await arrange();
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-04",
    amount: -999,
    payee: "ZQX WIDGETRY",
  });
  await aiSettled(budget);
  const [waiting] = (await budget.get("/review")).need_category;
  await budget.patch(`/transactions/${waiting.id}`, { category_id: food.id });
  // A first choice for a payee offers a rule; the person says yes to it in Review.
  const offered = (await budget.get("/changes?kind=rule_learned")).changes.find(
    (c) => c.status === "proposed",
  );
  await budget.post(`/changes/${offered.id}/approve`, {});
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-20",
    amount: -1299,
    payee: "ZQX WIDGETRY",
  });
  await aiSettled(budget);
  await openInBrowser(page, origin, "#/rules");
  await expect(rows(page).locator("> div")).toHaveText([
    `Payee or description is exactly \u201cZQX WIDGETRY\u201d \u2192 ${food.name} · learned · used 1 time`,
  ]);
  await rows(page).first().getByRole("button", { name: "Edit" }).click();
  const editor = dialogTitled(page, "Edit rule");
  await expect(editor.getByLabel("Payee or description")).toHaveValue("equals");
  await expect(editor.getByLabel("Direction")).toHaveValue("any");
  await expect(editor.getByLabel("Category")).toHaveValue(food.id);
  await expectAccessible(page, () => expect(editor).toBeVisible(), "dialog.dlg[open]");
});

test("a refused save keeps the editor open with the service's words; delete asks first", async ({
  page,
}) => {
  const { origin, budget, food } = await arrange();
  await budget.post("/rules", {
    text: "TESCO",
    op: "contains",
    direction: "any",
    category_id: food.id,
    account_id: null,
  });
  const calls = recordRuleCalls(page);
  await openInBrowser(page, origin, "#/rules");
  await page.getByRole("button", { name: "Add a rule" }).click();
  const editor = dialogTitled(page, "New rule");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor.getByRole("alert")).not.toHaveText("");
  await expect(editor).toBeVisible();
  await expect(rows(page)).toHaveCount(1);
  await editor.getByRole("button", { name: "Cancel" }).click();
  await expect(editor).toHaveCount(0);

  await rows(page).first().getByRole("button", { name: "Edit" }).click();
  const edit = dialogTitled(page, "Edit rule");
  await edit.getByRole("button", { name: "Delete" }).click();
  const confirm = page.locator("dialog.dlg[open]").last();
  await expect(confirm).toContainText("Delete this rule?");
  await expect(confirm.getByRole("button", { name: "Delete" })).toHaveClass(/danger/);
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await expect(edit).toBeVisible();
  expect(calls.filter((c) => c.method === "DELETE")).toEqual([]);
  await edit.getByRole("button", { name: "Delete" }).click();
  await page.locator("dialog.dlg[open]").last().getByRole("button", { name: "Delete" }).click();
  await expect(edit).toHaveCount(0);
  await expect(page.locator(".empty")).toHaveText("No rules yet.");
  expect((await budget.get("/rules")).rules).toEqual([]);
});

test("a save answered after the user left leaves the other page alone", async ({ page }) => {
  const { origin, food } = await arrange();
  await followCalls(page);
  await openInBrowser(page, origin, "#/rules");
  await page.getByRole("button", { name: "Add a rule" }).click();
  const editor = dialogTitled(page, "New rule");
  await editor.getByLabel("Words").fill("TESCO");
  await editor.getByLabel("Category").selectOption(food.id);

  let held = null;
  const adding = (url) => url.pathname.endsWith("/rules");
  await page.route(adding, (route) => {
    if (route.request().method() !== "POST") return route.fallback();
    held = route;
  });
  await editor.getByRole("button", { name: "Save" }).click();
  await expect.poll(() => held !== null).toBe(true);
  // The person goes back a page while the answer is on its way.
  await page.evaluate(() => (window.location.hash = "#/accounts"));
  await expect(page.locator(".view-title")).toHaveText("Accounts");
  const reads = [];
  page.on("request", (req) => reads.push(new URL(req.url()).pathname));
  await held.continue();
  await page.unroute(adding);
  await callsSettled(page);
  // Nothing was drawn again and no toast came.
  expect(reads.filter((path) => path.endsWith("/accounts"))).toEqual([]);
  expect(await page.locator(".toast").count()).toBe(0);
  await expect(page.locator(".view-title")).toHaveText("Accounts");
  expect(new URL(page.url()).hash).toBe("#/accounts");
});
