// The plan page as owners and members use it, against the real service: the due card's states,
// money in and out, the editor and what it sends, pausing and deleting.
import { test } from "@playwright/test";
import {
  addAccount,
  devClient,
  dialogTitled,
  expect,
  expectAccessible,
  HOSTILE,
  openInBrowser,
  openInDesktop,
  personalBudget,
  readyBudget,
  withService,
} from "./pages-support.js";

const service = withService(test);

// A date `n` days from `today` (YYYY-MM-DD).
function dayFrom(today, n) {
  const d = new Date(`${today}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

function item(name, amount, schedule, fields = {}) {
  return {
    name,
    amount,
    category_id: null,
    account_id: null,
    match: "",
    tolerance_pct: 10,
    active: true,
    schedule: { end: null, day: null, last_working: false, shift: "none", ...schedule },
    ...fields,
  };
}

// The bodies the page sends to the plan's routes, in order.
function recordPlanCalls(page) {
  const calls = [];
  page.on("request", (req) => {
    if (/\/planned(\/|$)/.test(new URL(req.url()).pathname) && req.method() !== "GET") {
      calls.push({ method: req.method(), body: req.postDataJSON() });
    }
  });
  return calls;
}

// A budget whose month holds the four days around today, with due payments in every state:
// paid two days ago, unseen yesterday (no days allowed), due today and coming tomorrow.
async function dueBudget(budget) {
  const { today } = await budget.get("");
  const monthStart = Math.min(Number(dayFrom(today, -3).slice(8)), 28);
  await budget.put("/settings", { late_days: 0, month_start: monthStart });
  const account = await addAccount(budget, { name: "Current" });
  const once = (start) => ({ freq: "once", start });
  await budget.post(
    "/planned",
    item("Rent", -95000, once(dayFrom(today, -2)), { match: "HOMELET" }),
  );
  await budget.post("/planned", item("Phone", -2000, once(dayFrom(today, -1))));
  await budget.post("/planned", item("Council tax", -15000, once(today)));
  await budget.post("/planned", item("Salary", 250000, once(dayFrom(today, 1))));
  await budget.post("/transactions", {
    account_id: account.id,
    date: dayFrom(today, -2),
    amount: -95000,
    payee: "DD HOMELET LTD",
  });
  return { today, account };
}

test("the due card shows every state, the month's sums, and money in and out", async ({ page }) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const { today } = await dueBudget(budget);
  const month = (await budget.get("")).month;
  await budget.post(
    "/planned",
    item(
      `Gym ${HOSTILE}`,
      -3000,
      { freq: "monthly", start: "2025-01-31", day: -1 },
      { active: false },
    ),
  );
  await budget.post(
    "/planned",
    item("Nothing", 0, { freq: "weekly", start: "2025-01-06", end: "2025-02-01" }),
  );
  await budget.post("/planned", item("Old loan", -10000, { freq: "once", start: "2025-01-06" }));

  await openInBrowser(page, origin, "#/plan");
  await expect(page.locator(".view-title")).toHaveText("The plan");
  const card = page.locator(".card-box").first();
  const monthName = new Intl.DateTimeFormat("en-GB", {
    month: "long",
    year: "numeric",
    timeZone: "UTC",
  }).format(new Date(`${month}-15T12:00:00Z`));
  await expect(card.locator("h2")).toHaveText(`${monthName}: +£2,500.00 in, −£1,120.00 out`);
  const rows = card.locator(".due-list > .row");
  await expect(rows.locator(".grow")).toHaveText(["Rent", "Phone", "Council tax", "Salary"]);
  await expect(rows.locator(".chip")).toHaveText(["Paid", "Not seen", "Due", "Coming"]);
  await expect(rows.nth(0).locator(".chip")).toHaveClass("chip good-chip");
  await expect(rows.nth(1).locator(".chip")).toHaveClass("chip warn");
  await expect(rows.locator(".num")).toHaveText(["−£950.00", "−£20.00", "−£150.00", "+£2,500.00"]);
  await expect(rows.nth(3).locator(".num")).toHaveClass("num good");
  const short = (d) =>
    new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", timeZone: "UTC" }).format(
      new Date(`${d}T12:00:00Z`),
    );
  await expect(rows.nth(2).locator(".date")).toHaveText(short(today));

  const moneyIn = page.locator(".grid2 > .card-box").nth(0);
  const moneyOut = page.locator(".grid2 > .card-box").nth(1);
  await expect(moneyIn.locator("h2")).toHaveText("Money in");
  await expect(moneyIn.locator(".plan-item strong")).toHaveText(["Salary"]);
  await expect(moneyOut.locator(".plan-item strong")).toHaveText([
    "Council tax",
    `Gym ${HOSTILE}Paused`,
    "Old loan",
    "Phone",
    "Rent",
  ]);
  const rent = moneyOut.locator(".plan-item", { hasText: "Rent" });
  await expect(rent.locator(".plan-main .muted").nth(0)).toHaveText(
    `Once, ${new Intl.DateTimeFormat("en-GB", {
      day: "numeric",
      month: "short",
      year: "numeric",
      timeZone: "UTC",
    }).format(new Date(`${dayFrom(today, -2)}T12:00:00Z`))}`,
  );
  await expect(rent.locator(".plan-main .muted").nth(1)).toHaveText(
    `No more dates · Last paid ${short(dayFrom(today, -2))} (£950.00)`,
  );
  const gym = moneyOut.locator(".plan-item.inactive");
  await expect(gym.locator(".plan-main .muted").nth(0)).toHaveText("Monthly on the last day");
  // Paused, its schedule still goes on: the next date it would be due.
  await expect(gym.locator(".plan-main .muted").nth(1)).toHaveText(/^Next: \d{1,2} [A-Z][a-z]{2}$/);
  await expect(page.locator(".main img")).toHaveCount(0);
  const link = rent.getByRole("link", { name: "−£950.00" });
  await expect(link).toHaveAttribute("title", "Payments of this");
  await expect(link).toHaveAttribute("href", /^#\/transactions\?planned=p_/);

  await expectAccessible(page, () => expect(rows).toHaveCount(4));
});

test("an empty plan says so in every card", async ({ page }) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const { month } = await budget.get("");
  await openInBrowser(page, origin, "#/plan");
  await expect(page.locator(".card-box").first().locator("h2")).toHaveText(
    /: £0\.00 in, £0\.00 out$/,
  );
  await expect(page.locator(".card-box").first()).toContainText("Nothing planned this month yet.");
  await expect(page.locator(".grid2")).toContainText("Add your salary or other income.");
  await expect(page.locator(".grid2")).toContainText("Add rent, bills and subscriptions.");
  expect(month).toMatch(/^\d{4}-\d\d$/);
});

test("the editor sends each frequency and day choice, shows the day only where it applies, and saves edits", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const { today } = await budget.get("");
  const account = await addAccount(budget, { name: "Joint" });
  const { categories } = await budget.get("/categories");
  const bills = categories.find((c) => !c.archived && c.kind === "expense");
  const calls = recordPlanCalls(page);
  await openInBrowser(page, origin, "#/plan");

  await page.getByRole("button", { name: "Add" }).click();
  let editor = dialogTitled(page, "Add to the plan");
  await expect(editor.getByLabel("Name", { exact: true })).toBeFocused();
  await expect(editor.getByLabel("Name", { exact: true })).toHaveAttribute(
    "placeholder",
    "e.g. Rent, Netflix, Salary",
  );
  await expect(editor.getByLabel("Direction")).toHaveValue("out");
  await expect(editor.getByLabel("Amount (£)")).toHaveValue("");
  await expect(editor.getByLabel("How often")).toHaveValue("monthly");
  await expect(editor.getByLabel("First date", { exact: true })).toHaveValue(today);
  await expect(editor.getByLabel("Allowed difference (%)")).toHaveValue("10");
  await expect(editor.getByLabel("Active (untick to pause it)")).toHaveCount(0);
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Cancel", "Save"]);
  await expectAccessible(page, () => expect(editor).toBeVisible(), "dialog.dlg[open]");
  const dayOptions = editor.getByLabel("Day of the month").locator("option");
  await expect(dayOptions).toHaveCount(34);
  await expect(dayOptions.nth(0)).toHaveText("Same day as the first date");
  await expect(dayOptions.nth(31)).toHaveText("31st");
  await expect(dayOptions.nth(33)).toHaveText("Last working day");

  // The day field follows the frequency.
  const frequencies = [
    ["once", false],
    ["weekly", false],
    ["fortnightly", false],
    ["four_weekly", false],
    ["monthly", true],
    ["quarterly", true],
    ["yearly", true],
  ];
  for (const [freq, shown] of frequencies) {
    await editor.getByLabel("How often").selectOption(freq);
    await expect(editor.getByLabel("Day of the month")).toBeVisible({ visible: shown });
  }

  // An amount is required.
  await editor.getByLabel("Name", { exact: true }).fill(`Rent ${HOSTILE}`);
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor.getByRole("alert")).toHaveText("Amount: enter an amount like 12.50.");
  await expect(editor.getByLabel("Amount (£)")).toBeFocused();
  expect(calls).toEqual([]);

  await editor.getByLabel("Amount (£)").fill("950");
  await editor.getByLabel("How often").selectOption("monthly");
  await editor.getByLabel("First date", { exact: true }).fill("2025-03-15");
  await editor.getByLabel("Day of the month").selectOption("Last working day");
  await editor.getByLabel("On a weekend or bank holiday").selectOption("after");
  await editor.getByLabel("Category").selectOption(bills.id);
  await editor.getByLabel("Account").selectOption(account.id);
  await editor.getByLabel("Words in the bank statement").fill("HOMELET");
  await editor.getByLabel("Allowed difference (%)").fill("");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  expect(calls).toEqual([
    {
      method: "POST",
      body: {
        name: `Rent ${HOSTILE}`,
        amount: -95000,
        category_id: bills.id,
        account_id: account.id,
        match: "HOMELET",
        tolerance_pct: 0,
        active: true,
        schedule: {
          freq: "monthly",
          start: "2025-03-15",
          end: null,
          day: null,
          last_working: true,
          shift: "after",
        },
      },
    },
  ]);
  const rent = page.locator(".plan-item");
  await expect(rent.locator("strong")).toHaveText(`Rent ${HOSTILE}`);
  await expect(rent.locator(".plan-main .muted").first()).toHaveText(
    `Last working day of each month · ${bills.name} · Joint`,
  );
  await expect(page.locator(".main img")).toHaveCount(0);

  // Editing: the choices come back, and each day choice sends its own fields.
  const cases = [
    ["Last day", { freq: "monthly", day: -1, last_working: false }, "Monthly on the last day"],
    ["Same day as the first date", { freq: "quarterly", day: null, last_working: false }, null],
    ["31st", { freq: "yearly", day: 31, last_working: false }, null],
    // Hidden for a weekly item, and still sent.
    ["1st", { freq: "weekly", day: 1, last_working: false }, "Every week from 15 Mar"],
  ];
  for (const [choice, fields, text] of cases) {
    calls.length = 0;
    await page.locator(".plan-main").click();
    editor = dialogTitled(page, `Edit Rent ${HOSTILE}`);
    await expect(editor.getByLabel("Amount (£)")).toHaveValue("950.00");
    await expect(editor.getByLabel("Category")).toHaveValue(bills.id);
    await expect(editor.getByLabel("Allowed difference (%)")).toHaveValue("0");
    await expect(editor.getByLabel("Active (untick to pause it)")).toBeChecked();
    await editor.getByLabel("Day of the month").selectOption(choice);
    await editor.getByLabel("How often").selectOption(fields.freq);
    await editor.getByRole("button", { name: "Save" }).click();
    await expect(editor).toBeHidden();
    expect(calls.length).toBe(1);
    expect(calls[0].method).toBe("PATCH");
    expect(calls[0].body.schedule).toMatchObject(fields);
    if (text) {
      await expect(page.locator(".plan-main .muted").first()).toHaveText(new RegExp(`^${text} · `));
    }
  }

  // Money in, and a failure the service reports stays in the dialog.
  await page.locator(".plan-main").click();
  editor = dialogTitled(page, `Edit Rent ${HOSTILE}`);
  await editor.getByLabel("Direction").selectOption("in");
  await editor.getByLabel("Ends (optional)").fill("2025-01-01");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor.getByRole("alert")).toHaveText(
    "The end date can't be before the first date.",
  );
  await editor.getByLabel("Ends (optional)").fill("");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  await expect(page.locator(".grid2 > .card-box").nth(0).locator(".plan-item")).toHaveCount(1);
});

test("pausing dims the item, an amount of 0 is listed nowhere, and deleting asks first", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  await budget.post("/planned", item("Netflix", -1099, { freq: "monthly", start: "2025-01-05" }));
  const calls = recordPlanCalls(page);
  await openInBrowser(page, origin, "#/plan");

  await page.locator(".plan-main", { hasText: "Netflix" }).click();
  let editor = dialogTitled(page, "Edit Netflix");
  await expect(editor.locator(".dlg-actions button")).toHaveText(["Delete", "Cancel", "Save"]);
  await editor.getByLabel("Active (untick to pause it)").uncheck();
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  expect(calls.at(-1).body.active).toBe(false);
  const netflix = page.locator(".plan-item", { hasText: "Netflix" });
  await expect(netflix).toHaveClass("plan-item inactive");
  await expect(netflix.locator(".chip")).toHaveText("Paused");
  await expect(netflix.locator(".plan-main .muted").nth(1)).toHaveText(/^Next: 5 [A-Z][a-z]{2}$/);

  // Zero: accepted, then in neither list.
  await page.getByRole("button", { name: "Add" }).click();
  editor = dialogTitled(page, "Add to the plan");
  await editor.getByLabel("Name", { exact: true }).fill("Free trial");
  await editor.getByLabel("Amount (£)").fill("0");
  await editor.getByRole("button", { name: "Save" }).click();
  await expect(editor).toBeHidden();
  expect(calls.at(-1)).toMatchObject({ method: "POST", body: { name: "Free trial", amount: 0 } });
  await expect(page.locator(".plan-item")).toHaveCount(1);

  await netflix.locator(".plan-main").click();
  editor = dialogTitled(page, "Edit Netflix");
  await editor.getByRole("button", { name: "Delete" }).click();
  const confirm = page.locator("dialog.dlg[open]", { hasText: "from the plan?" });
  await expect(confirm).toContainText(
    "Delete \u201cNetflix\u201d from the plan? Payments already matched to it stay, unmatched.",
  );
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await expect(editor).toBeVisible();
  await editor.getByRole("button", { name: "Delete" }).click();
  await confirm.getByRole("button", { name: "Delete" }).click();
  await expect(editor).toBeHidden();
  await expect(page.locator(".plan-item")).toHaveCount(0);
  expect(calls.at(-1).method).toBe("DELETE");
  const { planned } = await budget.get("/planned");
  expect(planned.map((p) => p.name)).toEqual(["Free trial"]);
});

test("a member sees the plan read-only, with the payments links still open", async ({ page }) => {
  const svc = service();
  const owner = await devClient(svc.origin);
  const { id } = await owner.call("POST", "/api/households", { name: "Home" });
  const budget = await readyBudget(owner, id);
  await budget.post(
    "/planned",
    item("Salary", 250000, { freq: "monthly", start: "2025-01-28", shift: "before" }),
  );
  svc.admin("user", "add", "--email", "mo@example.test", "--name", "Mo");
  svc.admin("member", "add", "--budget", id, "--email", "mo@example.test", "--role", "member");
  const token = svc.admin("token", "--email", "mo@example.test");

  await openInDesktop(page, svc.origin, token, "#/plan", id);
  await expect(page.locator(".plan-item strong")).toHaveText("Salary");
  await expect(page.getByRole("button", { name: "Add" })).toHaveCount(0);
  await expect(page.locator(".plan-main")).toBeDisabled();
  const link = page.getByRole("link", { name: "+£2,500.00" });
  await expect(link).toHaveClass("num strong good");
  await link.click();
  await expect(page).toHaveURL(/#\/transactions\?planned=p_/);
});

test("the budget page shows what the plan expects of a category with no amount set", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const { today } = await budget.get("");
  const { id } = await budget.post("/categories", { name: "Streaming", kind: "expense" });
  await budget.post(
    "/planned",
    item(
      "Netflix",
      -1099,
      { freq: "monthly", start: `${today.slice(0, 7)}-01`, day: -1 },
      { category_id: id },
    ),
  );
  await openInBrowser(page, origin, "#/budget");
  const box = page.getByLabel("Budget for Streaming");
  await expect(box).toHaveValue("10.99");
  await expect(box).toHaveClass(/from-plan/);
  await expect(box).toHaveAttribute("title", "Not set: this is what the plan expects");
});
