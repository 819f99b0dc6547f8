// The budget month page as managers and members use it, against the real service.
import { test } from "@playwright/test";
import {
  addAccount,
  addTransaction,
  devClient,
  dialogTitled,
  expect,
  expectAccessible,
  HOSTILE,
  openInBrowser,
  openInDesktop,
  readyBudget,
  withService,
} from "./pages-support.js";

const service = withService(test);

// The page's changes (not its reads), in order.
function recordChanges(page) {
  const calls = [];
  page.on("request", (req) => {
    const path = new URL(req.url()).pathname;
    if (req.method() !== "GET" && /\/(month|categories|groups)(\/|$)/.test(path)) {
      calls.push({
        method: req.method(),
        path: path.replace(/^\/api\/b\/[^/]+/, ""),
        body: req.postDataJSON(),
      });
    }
  });
  return calls;
}

// A budget with no starter set: a group "Home" with Rent (fixed) and Food (flexible), and
// Salary (income) without a group.
async function arrange(budget) {
  const { id: home } = await budget.post("/groups", { name: "Home" });
  const add = (fields) => budget.post("/categories", { kind: "expense", ...fields });
  const rent = await add({ name: "Rent", group_id: home, flexible: false, priority: 300 });
  const food = await add({ name: "Food", group_id: home, flexible: true, priority: 70 });
  const salary = await add({ name: "Salary", kind: "income", flexible: false });
  const account = await addAccount(budget);
  return { home, rent: rent.id, food: food.id, salary: salary.id, account: account.id };
}

async function emptyBudget(origin) {
  const client = await devClient(origin);
  const me = await client.call("GET", "/api/me");
  return readyBudget(client, me.budgets.find((b) => b.personal).id, { starter: false });
}

function monthName(key) {
  const [year, month] = key.split("-").map(Number);
  return new Date(Date.UTC(year, month - 1, 15)).toLocaleString("en-GB", {
    month: "long",
    year: "numeric",
    timeZone: "UTC",
  });
}

function shiftMonth(key, delta) {
  const [year, month] = key.split("-").map(Number);
  const d = new Date(Date.UTC(year, month - 1 + delta, 15));
  return d.toISOString().slice(0, 7);
}

const row = (page, name) =>
  page.locator(".cat-tr", { has: page.locator(".cat-link", { hasText: name }) });
const stat = (page, label) =>
  page.locator(".stat", { has: page.locator("dt", { hasText: label }) }).locator(".stat-value");
const title = (page) => page.locator(".main .view-title");

test("steps between months by address, and back to this month", async ({ page }) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  await arrange(budget);
  const current = (await budget.get("")).month;
  await openInBrowser(page, origin, "#/budget");

  await expect(title(page)).toHaveText(monthName(current));
  await expect(page.getByRole("button", { name: "This month" })).toHaveCount(0);
  await page.getByRole("button", { name: "Previous month" }).click();
  await expect(title(page)).toHaveText(monthName(shiftMonth(current, -1)));
  expect(new URL(page.url()).hash).toBe(`#/budget?month=${shiftMonth(current, -1)}`);
  await page.getByRole("button", { name: "Previous month" }).click();
  await expect(title(page)).toHaveText(monthName(shiftMonth(current, -2)));
  await page.goBack();
  await expect(title(page)).toHaveText(monthName(shiftMonth(current, -1)));
  await page.getByRole("button", { name: "This month" }).click();
  await expect(title(page)).toHaveText(monthName(current));
  await expect(page.getByRole("button", { name: "This month" })).toHaveCount(0);
  await page.getByRole("button", { name: "Next month" }).click();
  await expect(title(page)).toHaveText(monthName(shiftMonth(current, 1)));
  await expect(page.getByRole("button", { name: "This month" })).toBeVisible();

  // A month starting on the 25th, across the year's end; the page does no month arithmetic.
  await budget.put("/settings", { month_start: 25 });
  await page.goto(`${origin}/#/budget?month=2025-12`);
  await expect(title(page)).toHaveText("December 2025");
  await expect(page.locator(".main .muted.small").first()).toHaveText(
    "25 Dec to 24 Jan. An amount carries on into later months until you change it; a category with no amount uses what's in the plan.",
  );
  await page.getByRole("button", { name: "Next month" }).click();
  await expect(title(page)).toHaveText("January 2026");
  await expect(page.locator(".main .muted.small").first()).toContainText("25 Jan to 24 Feb.");
});

test("amounts: good ones are sent and carry on, bad ones are refused with a toast", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  const ids = await arrange(budget);
  const calls = recordChanges(page);
  await openInBrowser(page, origin, "#/budget?month=2025-03");

  const box = page.getByLabel("Budget for Food");
  await expect(box).toHaveValue("");
  await expect(box).toHaveClass(/from-plan/);
  await expect(box).toHaveAttribute("title", "Not set: this is what the plan expects");

  const refused = page.locator(".toast", { hasText: "Enter an amount like 250 or 12.50." });
  for (const text of ["abc", "-5", " "]) {
    await box.fill(text);
    await box.press("Tab");
    await expect(refused).toHaveCount(1);
    await expect(box).toHaveValue("0.00");
    await refused.getByRole("button", { name: "Close" }).click();
    await expect(refused).toHaveCount(0);
  }

  const sent = [
    ["0", 0, "0.00"],
    ["250", 25000, "250.00"],
    ["£1,250.5", 125050, "1250.50"],
  ];
  for (const [text, pence, shown] of sent) {
    await box.fill(text);
    await box.press("Enter");
    await expect(page.getByLabel("Budget for Food")).toHaveValue(shown);
    await expect(page.getByLabel("Budget for Food")).not.toHaveClass(/from-plan/);
    expect(calls.at(-1)).toEqual({
      method: "PUT",
      path: `/month/2025-03/${ids.food}`,
      body: { amount: pence },
    });
  }
  expect(calls).toHaveLength(3);
  await expect(stat(page, "Budgeted to spend")).toHaveText("£1,250.50");

  // It carries on into later months, and not back.
  await page.getByRole("button", { name: "Next month" }).click();
  await expect(title(page)).toHaveText("April 2025");
  await expect(page.getByLabel("Budget for Food")).toHaveValue("1250.50");
  await page.goto(`${origin}/#/budget?month=2025-02`);
  await expect(title(page)).toHaveText("February 2025");
  await expect(page.getByLabel("Budget for Food")).toHaveValue("");
});

test("totals, rows, the over-income banner and what is not in a category", async ({ page }) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  const ids = await arrange(budget);
  const tx = (amount, category_id, date = "2025-03-10") =>
    addTransaction(budget, { account_id: ids.account, amount, category_id, date });
  await tx(-40000, ids.rent);
  await tx(-9600, ids.food);
  await tx(500, ids.food); // a refund
  await tx(200000, ids.salary);
  await tx(-1234, null);
  await tx(-99900, ids.food, "2025-04-01"); // next month
  await budget.put(`/month/2025-03/${ids.rent}`, { amount: 30000 });
  await budget.put(`/month/2025-03/${ids.food}`, { amount: 10000 });
  await budget.put(`/month/2025-03/${ids.salary}`, { amount: 180000 });
  await openInBrowser(page, origin, "#/budget?month=2025-03");

  await expect(stat(page, "Income expected")).toHaveText("£1,800.00");
  await expect(stat(page, "Budgeted to spend")).toHaveText("£400.00");
  await expect(stat(page, "Spent")).toHaveText("£491.00");
  await expect(stat(page, "Still planned")).toHaveText("£0.00");
  await expect(stat(page, "Left")).toHaveText("-£91.00");
  await expect(stat(page, "Left")).toHaveClass(/bad/);
  await expect(stat(page, "Not in a category")).toHaveText("£12.34");
  await expect(page.locator(".banner")).toHaveCount(0);

  // Groups in order, then "Other"; each category under its group.
  await expect(page.locator(".group-row")).toHaveText(["Home", "Other"]);
  await expect(page.locator(".cat-link")).toHaveText(["Rent", "Food", "Salary"]);
  await expect(page.locator(".budget-table thead th")).toHaveText([
    "Category",
    "Budget",
    "Spent",
    "Planned",
    "Left",
  ]);

  const rent = row(page, "Rent");
  await expect(rent.locator(".chip")).toHaveText("Fixed");
  await expect(rent.locator(".chip")).toHaveAttribute("title", "Not used to cover overspending");
  await expect(rent.locator("td").nth(1)).toHaveText("£400.00");
  await expect(rent.locator("td").nth(1)).toHaveAttribute("title", "£400.00 spent");
  await expect(rent.locator("td").nth(2)).toHaveText("\u2013");
  await expect(rent.locator("td").nth(3)).toHaveText("\u2212£100.00");
  await expect(rent.locator("td").nth(3)).toHaveClass(/bad/);
  await expect(rent.locator(".meter")).toHaveClass(/over/);
  await expect(rent.locator(".cat-link")).toHaveAttribute(
    "href",
    `#/transactions?category=${ids.rent}&from=2025-03-01`,
  );

  const food = row(page, "Food");
  await expect(food.locator(".chip")).toHaveCount(0);
  await expect(food.locator("td").nth(1)).toHaveText("£91.00");
  await expect(food.locator("td").nth(3)).toHaveText("£9.00");
  await expect(food.locator("td").nth(3)).toHaveClass(/warn-text/);
  await expect(food.locator(".meter")).toHaveClass(/near/);
  await expect(food.getByRole("img")).toHaveAttribute("aria-label", "91% used");

  const salary = row(page, "Salary");
  await expect(salary.locator(".meter")).toHaveCount(0);
  await expect(salary.locator(".chip")).toHaveCount(0);
  await expect(salary.locator("td").nth(1)).toHaveAttribute("title", "£2,000.00 received");
  await expect(salary.locator("td").nth(3)).toHaveText("£2,000.00");
  await expect(salary.locator("td").nth(3)).not.toHaveClass(/bad|warn/);

  // Narrow: the spent and planned columns give way to a line under the name.
  await page.setViewportSize({ width: 390, height: 844 });
  await expect(rent.locator(".only-narrow-block")).toHaveText("£400.00 spent");
  await expect(rent.locator("td").nth(1)).toBeHidden();
  await page.setViewportSize({ width: 1280, height: 900 });

  // Budgeting more than the income shows the banner with the excess.
  await budget.put(`/month/2025-03/${ids.food}`, { amount: 160000 });
  await page.reload();
  await expect(page.locator(".banner")).toHaveText(
    "You've budgeted £100.00 more than your expected income this month.",
  );
  await expect(stat(page, "Income expected")).toHaveText("£1,800.00");

  // Without income budgeted: received plus still planned, and no banner.
  await budget.put(`/month/2025-03/${ids.salary}`, { amount: 0 });
  await page.reload();
  await expect(stat(page, "Income expected")).toHaveText("£2,000.00");
  await expect(page.locator(".banner")).toHaveCount(0);
  await page.getByRole("link", { name: "Rent" }).click();
  expect(new URL(page.url()).hash).toBe(`#/transactions?category=${ids.rent}&from=2025-03-01`);
});

test("groups and categories: add, rename, edit with how the AI may use them", async ({ page }) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  const ids = await arrange(budget);
  const calls = recordChanges(page);
  await openInBrowser(page, origin, "#/budget?month=2025-03");

  // A new group shows even with no category.
  await page.getByRole("button", { name: "Add a group" }).click();
  const prompt = dialogTitled(page, "New group");
  await expect(prompt.getByRole("textbox")).toHaveAttribute("placeholder", "e.g. Pets");
  await prompt.getByRole("textbox").fill(`  Pets ${HOSTILE} `);
  await prompt.getByRole("button", { name: "Add" }).click();
  await expect(page.locator(".group-row")).toHaveText(["Home", `Pets ${HOSTILE}`, "Other"]);
  await expect(page.locator(".main img")).toHaveCount(0);

  await page.getByRole("button", { name: `Rename Pets ${HOSTILE}` }).click();
  const rename = dialogTitled(page, "Group name");
  await expect(rename.getByRole("textbox")).toHaveValue(`Pets ${HOSTILE}`);
  await rename.getByRole("textbox").fill("Pets");
  await rename.getByRole("button", { name: "Save" }).click();
  await expect(page.locator(".group-row")).toHaveText(["Home", "Pets", "Other"]);

  // Adding to a group preselects it; the new category starts flexible, taken from "Early".
  await page.getByRole("button", { name: "Add a category to Pets" }).click();
  let editor = dialogTitled(page, "New category");
  await expect(editor.getByLabel("Name")).toBeFocused();
  await expect(editor.getByLabel("Group")).toHaveValue(/.+/);
  await expect(editor.getByLabel("Group").locator("option:checked")).toHaveText("Pets");
  await expect(editor.getByLabel("Type").locator("option:checked")).toHaveText("Spending");
  await expect(
    editor.getByLabel("When something goes over budget").locator("option:checked"),
  ).toHaveText("Flexible: the AI may use it to cover overspending elsewhere");
  await expect(editor.getByLabel("Taken from").locator("option")).toHaveText([
    "First (treats, takeaways)",
    "Early",
    "Later",
    "Last (essentials)",
  ]);
  await expect(editor.getByLabel("Taken from").locator("option:checked")).toHaveText("Early");
  await expect(editor).toContainText(
    "When the AI re-plans, flexible categories are used in this order.",
  );
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Cancel", "Save"]);
  // The service refuses an empty name; the dialog stays with the message.
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor.getByRole("alert")).toHaveText("Give the category a name.");
  await editor.getByLabel("Name").fill("Vet");
  await editor.getByLabel("When something goes over budget").selectOption("protected");
  await editor.getByLabel("Taken from").selectOption({ label: "Last (essentials)" });
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  const vet = row(page, "Vet");
  await expect(vet.locator(".chip")).toHaveText("Protected");
  await expect(vet.locator(".chip")).toHaveAttribute(
    "title",
    "The AI never takes money from this to cover other categories",
  );

  // Food's priority 70 opens on "First (treats, takeaways)"; Rent is fixed and "Last".
  await page.getByRole("button", { name: "Edit Food" }).click();
  editor = dialogTitled(page, "Edit Food");
  await expect(editor.getByLabel("Taken from").locator("option:checked")).toHaveText(
    "First (treats, takeaways)",
  );
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Remove", "Cancel", "Save"]);
  await editor.getByRole("button", { name: "Cancel" }).click();
  await budget.patch(`/categories/${ids.rent}`, { priority: 250 });
  await page.reload();
  await page.getByRole("button", { name: "Edit Rent" }).click();
  editor = dialogTitled(page, "Edit Rent");
  await expect(editor.getByLabel("Taken from").locator("option:checked")).toHaveText("Later");
  await expect(
    editor.getByLabel("When something goes over budget").locator("option:checked"),
  ).toHaveText("Fixed: not used to cover other categories");
  await editor.getByLabel("Name").fill("Mortgage");
  await editor.getByLabel("Group").selectOption({ label: "No group" });
  await editor.getByLabel("Type").selectOption({ label: "Income" });
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  // Now income without a group: under "Other", and no "Fixed" chip for income.
  await expect(page.locator(".cat-link")).toHaveText(["Food", "Vet", "Mortgage", "Salary"]);
  await expect(row(page, "Mortgage").locator(".chip")).toHaveCount(0);

  expect(calls.filter((c) => c.path.startsWith("/groups"))).toEqual([
    { method: "POST", path: "/groups", body: { name: `Pets ${HOSTILE}` } },
    { method: "PATCH", path: expect.stringMatching(/^\/groups\/.+/), body: { name: "Pets" } },
  ]);
  const [refused, post, patch] = calls.filter((c) => c.path.startsWith("/categories"));
  expect(refused.body.name).toBe("");
  expect(post.method).toBe("POST");
  expect(post.body).toEqual({
    name: "Vet",
    group_id: expect.any(String),
    kind: "expense",
    flexible: false,
    protected: true,
    priority: 300,
  });
  expect(patch).toEqual({
    method: "PATCH",
    path: `/categories/${ids.rent}`,
    body: {
      name: "Mortgage",
      group_id: null,
      kind: "income",
      flexible: false,
      protected: false,
      priority: 200,
    },
  });
});

test("removing a category archives it when it has transactions, else removes it", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  const ids = await arrange(budget);
  await addTransaction(budget, {
    account_id: ids.account,
    amount: -2500,
    category_id: ids.food,
    date: "2025-03-05",
  });
  await openInBrowser(page, origin, "#/budget?month=2025-03");

  const remove = async (name) => {
    await page.getByRole("button", { name: `Edit ${name}` }).click();
    const editor = dialogTitled(page, `Edit ${name}`);
    await editor.getByRole("button", { name: "Remove" }).click();
    const confirm = page.getByRole("dialog").filter({
      hasText: `Remove ${name}? If it has transactions it's archived, so its history stays.`,
    });
    await expect(confirm.getByRole("button", { name: "Remove" })).toHaveClass(/danger/);
    await confirm.getByRole("button", { name: "Remove" }).click();
    await expect(editor).toBeHidden();
  };

  await remove("Food");
  await expect(page.locator(".toast", { hasText: "Archived." })).toBeVisible();
  // It spent this month, so it stays listed, dimmed, with its spending.
  await expect(row(page, "Food")).toHaveClass(/archived/);
  await expect(row(page, "Food").locator("td").nth(1)).toHaveText("£25.00");
  await expect(stat(page, "Spent")).toHaveText("£25.00");

  await remove("Rent");
  await expect(page.locator(".toast", { hasText: "Removed." })).toBeVisible();
  await expect(page.locator(".cat-link")).toHaveText(["Food", "Salary"]);
  // The group stays, empty, so a category can be added to it.
  await expect(page.locator(".group-row")).toHaveText(["Home", "Other"]);

  // In a month where it spent nothing the archived category is not listed.
  await page.getByRole("button", { name: "Next month" }).click();
  await expect(title(page)).toHaveText("April 2025");
  await expect(page.locator(".cat-link")).toHaveText(["Salary"]);
  const { categories } = await budget.get("/categories");
  expect(categories.map((c) => [c.name, c.archived])).toEqual([
    ["Food", true],
    ["Salary", false],
  ]);
});

test("suggested amounts: ticked ones are set one by one, then nothing is left to suggest", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  const ids = await arrange(budget);
  const tx = (amount, category_id, date) =>
    addTransaction(budget, { account_id: ids.account, amount, category_id, date });
  for (const month of ["01", "02", "03"]) {
    await tx(-30000, ids.rent, `2025-${month}-01`);
    await tx(-10050, ids.food, `2025-${month}-12`);
  }
  await budget.put(`/month/2025-01/${ids.rent}`, { amount: 30000 });
  const calls = recordChanges(page);
  await openInBrowser(page, origin, "#/budget?month=2025-04");

  await page.getByRole("button", { name: "Suggest amounts" }).click();
  const dlg = dialogTitled(page, "Suggested amounts for April 2025");
  await expect(dlg).toContainText(
    "From your average over the last 3 months, and never less than what's planned. Untick any you want to keep.",
  );
  await expect(dlg.locator("thead th")).toHaveText([
    "",
    "Category",
    "Now",
    "Average",
    "Planned",
    "Suggested",
  ]);
  // Rent already matches its average, so only Food is offered.
  await expect(dlg.locator("tbody tr")).toHaveCount(1);
  await expect(dlg.locator("tbody tr td")).toHaveText([
    "",
    "Food",
    "£0.00",
    "£100.50",
    "£0.00",
    "£101.00",
  ]);
  await expect(dlg.getByRole("checkbox", { name: "Food" })).toBeChecked();

  // Unticked: nothing is sent.
  await dlg.getByRole("checkbox", { name: "Food" }).uncheck();
  await dlg.getByRole("button", { name: "Use these" }).click();
  await expect(dlg).toBeHidden();
  expect(calls).toEqual([]);

  await page.getByRole("button", { name: "Suggest amounts" }).click();
  await dialogTitled(page, "Suggested amounts for April 2025")
    .getByRole("button", { name: "Use these" })
    .click();
  await expect(page.getByLabel("Budget for Food")).toHaveValue("101.00");
  expect(calls).toEqual([
    { method: "PUT", path: `/month/2025-04/${ids.food}`, body: { amount: 10100 } },
  ]);

  await page.getByRole("button", { name: "Suggest amounts" }).click();
  await expect(
    page.locator(".toast", { hasText: "Your amounts already match your spending and plan." }),
  ).toBeVisible();
  await expect(page.getByRole("dialog")).toHaveCount(0);
});

test("a member sees the month read-only and can still move between months", async ({ page }) => {
  const svc = service();
  const owner = await devClient(svc.origin);
  const { id } = await owner.call("POST", "/api/households", { name: "Home" });
  const budget = await readyBudget(owner, id, { starter: false });
  const ids = await arrange(budget);
  await budget.put(`/month/2025-03/${ids.food}`, { amount: 5000 });
  svc.admin("user", "add", "--email", "mo@example.test", "--name", "Mo");
  svc.admin("member", "add", "--budget", id, "--email", "mo@example.test", "--role", "member");
  const token = svc.admin("token", "--email", "mo@example.test");

  await openInDesktop(page, svc.origin, token, "#/budget?month=2025-03", id);
  await expect(title(page)).toHaveText("March 2025");
  await expect(page.getByLabel("Budget for Food")).toHaveValue("50.00");
  for (const name of ["Budget for Food", "Budget for Rent", "Budget for Salary"]) {
    await expect(page.getByLabel(name)).toBeDisabled();
  }
  for (const name of [
    "Suggest amounts",
    "Add a group",
    "Add a category",
    "Rename Home",
    "Add a category to Home",
    "Edit Food",
  ]) {
    await expect(page.getByRole("button", { name })).toHaveCount(0);
  }
  await page.getByRole("button", { name: "Next month" }).click();
  await expect(title(page)).toHaveText("April 2025");
  await expect(page.getByLabel("Budget for Food")).toHaveValue("50.00");
  await page.getByRole("link", { name: "Food" }).click();
  expect(new URL(page.url()).hash).toBe(`#/transactions?category=${ids.food}&from=2025-04-01`);
});

test("the budget page and its dialogs pass axe, light and dark, wide and narrow", async ({
  page,
}) => {
  test.setTimeout(240_000);
  const { origin } = service();
  const budget = await emptyBudget(origin);
  const ids = await arrange(budget);
  const tx = (amount, category_id, date = "2025-03-10") =>
    addTransaction(budget, { account_id: ids.account, amount, category_id, date });
  await tx(-40000, ids.rent);
  await tx(-9500, ids.food);
  await tx(200000, ids.salary);
  await tx(-1234, null);
  await tx(-8000, ids.food, "2025-02-10");
  await budget.put(`/month/2025-03/${ids.rent}`, { amount: 30000 });
  await budget.put(`/month/2025-03/${ids.food}`, { amount: 10000 });
  await budget.put(`/month/2025-03/${ids.salary}`, { amount: 30000 });
  await openInBrowser(page, origin, "#/budget?month=2025-03");
  await expectAccessible(page, () => expect(page.locator(".banner")).toBeVisible());
  await page.screenshot({ path: test.info().outputPath("budget-wide.png"), fullPage: true });

  await page.getByRole("button", { name: "Edit Food" }).click();
  await expectAccessible(
    page,
    () => expect(dialogTitled(page, "Edit Food")).toBeVisible(),
    "dialog.dlg",
  );
  await dialogTitled(page, "Edit Food").getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("button", { name: "Suggest amounts" }).click();
  await expectAccessible(
    page,
    () => expect(dialogTitled(page, "Suggested amounts for March 2025")).toBeVisible(),
    "dialog.dlg",
  );
});
