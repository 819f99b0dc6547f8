// The home page against the real service: the welcome and its steps, the getting-started block,
// the banners, the hero line in each case, the stats, alerts, categories, accounts, what is
// coming up, what the AI did and the latest note. Changes, notes and jobs that no page makes yet
// go straight into the database.
import { execFileSync } from "node:child_process";
import { test } from "@playwright/test";
import {
  addAccount,
  devClient,
  expect,
  expectAccessible,
  openInBrowser,
  readyBudget,
  withService,
} from "./pages-support.js";

const service = withService(test);

// Pence as the page writes pounds: "£905.00".
function pounds(pence) {
  return new Intl.NumberFormat("en-GB", { style: "currency", currency: "GBP" }).format(pence / 100);
}

function dayFrom(today, n) {
  const d = new Date(`${today}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

const format = (date, options) =>
  new Intl.DateTimeFormat("en-GB", { ...options, timeZone: "UTC" }).format(
    new Date(`${date}T12:00:00Z`),
  );
const shortDate = (date) => format(date, { day: "numeric", month: "short" });
const dateLabel = (date) => format(date, { weekday: "short", day: "numeric", month: "short" });
const monthLabel = (month) => format(`${month}-15`, { month: "long", year: "numeric" });

function sql(db, statement) {
  execFileSync("sqlite3", ["-cmd", ".timeout 5000", db, statement]);
}

function addChange(db, budgetId, { id, kind, status = "applied", at, data, actor = "ai" }) {
  const text = JSON.stringify(data).replaceAll("'", "''");
  sql(
    db,
    `INSERT INTO ai_changes (id, budget_id, kind, status, actor, at, data) VALUES ` +
      `('${id}', '${budgetId}', '${kind}', '${status}', '${actor}', '${at}', '${text}')`,
  );
}

function once(name, amount, start) {
  return {
    name,
    amount,
    category_id: null,
    account_id: null,
    match: "",
    tolerance_pct: 10,
    active: true,
    schedule: { freq: "once", start, end: null, day: null, last_working: false, shift: "none" },
  };
}

async function emptyBudget(origin) {
  const client = await devClient(origin);
  const me = await client.call("GET", "/api/me");
  return readyBudget(client, me.budgets.find((b) => b.personal).id, { starter: false });
}

const STEP_TITLES = [
  "Add your accounts",
  "Import a statement",
  "Plan what's regular",
  "Set your budget",
];

test("an empty budget is welcomed with four steps, done ones ticked", async ({ page }) => {
  const { origin } = service();
  const budget = await emptyBudget(origin);
  await openInBrowser(page, origin, "#/home");
  await expect(page.locator(".view-title")).toHaveText("Welcome");
  const steps = page.locator("ol.steps > li.step");
  await expect(steps.locator("h2")).toHaveText(STEP_TITLES);
  await expect(steps.locator(".step-n")).toHaveText(["1", "2", "3", "4"]);
  await expect(steps.locator("a.btn")).toHaveText([
    "Add an account",
    "Import",
    "Open the plan",
    "Set amounts",
  ]);
  const hrefs = await steps
    .locator("a.btn")
    .evaluateAll((links) => links.map((a) => a.getAttribute("href")));
  expect(hrefs).toEqual(["#/accounts?new=1", "#/import", "#/plan", "#/budget"]);
  await expect(page.locator(".hero")).toHaveCount(0);

  // A plan and an amount, but still no account nor transaction: still the welcome.
  const { month, today } = await budget.get("");
  const { id: food } = await budget.post("/categories", { name: "Food", kind: "expense" });
  await budget.put(`/month/${month}/${food}`, { amount: 20000 });
  await budget.post("/planned", once("Rent", -90000, dayFrom(today, 3)));
  await page.reload();
  await expect(page.locator(".view-title")).toHaveText("Welcome");
  await expect(steps.nth(2)).toHaveClass(/done/);
  await expect(steps.nth(3)).toHaveClass(/done/);
  await expect(steps.nth(0)).not.toHaveClass(/done/);
  await expect(steps.nth(2).locator(".step-n svg")).toHaveCount(1);
  await expect(steps.locator("a.btn")).toHaveText(["Add an account", "Import", "Open", "Open"]);
  await expect(steps.nth(3).locator("a.btn")).toHaveClass(/ghost/);
  await expectAccessible(page, () => expect(steps).toHaveCount(4));
});

// A month that started three days ago; £100 opening, £500 salary in and £30 on food today;
// a phone bill yesterday not seen (late at once), rent of £900 tomorrow and £200 in in five days.
async function arrange(origin) {
  const client = await devClient(origin);
  const me = await client.call("GET", "/api/me");
  const budgetId = me.budgets.find((b) => b.personal).id;
  const budget = await readyBudget(client, budgetId, { starter: false });
  const { today } = await budget.get("");
  await budget.put("/settings", {
    late_days: 0,
    month_start: Math.min(Number(dayFrom(today, -3).slice(8)), 28),
  });
  const { month } = await budget.get("");
  const { id: food } = await budget.post("/categories", { name: "Food", kind: "expense" });
  const { id: pay } = await budget.post("/categories", { name: "Salary", kind: "income" });
  const account = await addAccount(budget, { name: "Current", opening_pence: 10000 });
  await addAccount(budget, { name: "Card", kind: "credit", opening_pence: -2500 });
  await budget.post("/transactions", {
    account_id: account.id,
    date: today,
    amount: 50000,
    payee: "Employer",
    category_id: pay,
  });
  await budget.post("/transactions", {
    account_id: account.id,
    date: today,
    amount: -3000,
    payee: "Shop",
    category_id: food,
  });
  await budget.post("/planned", once("Phone", -1000, dayFrom(today, -1)));
  await budget.post("/planned", once("Rent", -90000, dayFrom(today, 1)));
  await budget.post("/planned", once("Refund", 20000, dayFrom(today, 5)));
  await budget.post("/planned", once("Far off", -500, dayFrom(today, 12)));
  return { budget, budgetId, today, month, food };
}

test("the month at a glance: hero line in each case, stats, alerts and lists", async ({ page }) => {
  test.setTimeout(120_000);
  const { origin } = service();
  const { budget, today, month, food } = await arrange(origin);
  const home = await budget.get("/home");
  await openInBrowser(page, origin, "#/home");

  const days = home.days_left === 1 ? "1 day left" : `${home.days_left} days left`;
  await expect(page.locator(".view-title")).toHaveText(monthLabel(month));
  await expect(page.locator(".head-actions .muted.small")).toHaveText(
    `${shortDate(home.from)} – ${shortDate(home.to)} · ${days}`,
  );
  expect(home.from).toBe(dayFrom(today, -3));

  const line = page.locator(".hero-main > p.muted");
  // No amounts: the link to set them.
  await expect(line.getByRole("link")).toHaveText("Set your budget to see what's left");
  await expect(line.getByRole("link")).toHaveAttribute("href", "#/budget");
  await expect(page.locator(".cat-list")).toHaveCount(1); // Food has spending

  // The plan's payments still to come this month count against what is left: the rent
  // tomorrow and the one twelve days off when the month reaches it (the phone bill is late).
  const bills = 90000 + (dayFrom(today, 12) <= home.to ? 500 : 0);
  expect(home.totals.planned_left).toBe(bills);

  const stats = page.locator(".hero .stats .stat");
  await expect(stats.locator("dt")).toHaveText([
    "Spent",
    "Bills still to come",
    "Income",
    "Forecast at month end",
  ]);
  await expect(stats.locator(".stat-value")).toHaveText([
    "£30.00",
    pounds(bills),
    "£500.00",
    "-£170.00",
  ]);
  await expect(stats.locator(".muted.small")).toHaveText([
    "of £0.00 budgeted",
    "from your plan",
    "£200.00 still expected", // the refund in five days
    `all accounts, ${shortDate(home.to)}`,
  ]);
  await expect(stats.nth(3).locator(".stat-value")).toHaveClass(/bad/);

  const alerts = page.locator("section.alerts > a.alert");
  await expect(alerts).toHaveText([
    `Your balance is forecast to go below zero on ${dateLabel(dayFrom(today, 1))}, to -£365.00.`,
    // Food has no amount set and nothing planned: it has no budget to be over.
    `Phone (£10.00) was due on ${dateLabel(dayFrom(today, -1))} and hasn't been seen yet.`,
  ]);
  await expect(alerts.nth(0)).toHaveClass("alert low");
  await expect(alerts.nth(0)).toHaveAttribute("href", "#/forecast?months=1");
  await expect(alerts.nth(1)).toHaveClass("alert late");
  await expect(alerts.nth(1)).toHaveAttribute("href", "#/plan");
  await expect(alerts.nth(0).locator("svg")).toHaveCount(1);

  const accounts = page.locator("section.card-box", { hasText: "Accounts" });
  await expect(accounts.locator("li.row")).toHaveText(["Current£570.00", "Card-£25.00"]);
  await expect(accounts.locator("li.row .num").nth(1)).toHaveClass(/bad/);
  await expect(accounts.locator(".row.total")).toHaveText("Total£545.00");

  const coming = page.locator("section.card-box", { hasText: "Coming up" });
  await expect(coming.locator("li.row")).toHaveText([
    `${shortDate(dayFrom(today, 1))}Rent−£900.00`,
    `${shortDate(dayFrom(today, 5))}Refund+£200.00`,
  ]);
  await expect(coming.locator("li.row .num").nth(1)).toHaveClass("num good");
  await expect(coming.locator("a.more-link")).toHaveAttribute("href", "#/plan");

  // Spent exactly what was budgeted.
  await budget.put(`/month/${month}/${food}`, { amount: 3000 + bills });
  await page.reload();
  await expect(line).toHaveText("All of this month's budget is used");
  await expect(page.locator(".hero-figure")).toHaveText("£0.00");

  // Over budget: the hero in red, and the category's alert.
  await budget.put(`/month/${month}/${food}`, { amount: 2000 });
  await page.reload();
  await expect(line).toHaveText(
    "Over budget: the AI moves money from flexible categories when it can",
  );
  await expect(page.locator(".hero-figure")).toHaveText(pounds(-(1000 + bills)));
  await expect(page.locator(".hero-figure")).toHaveClass(/bad/);
  const over = page.locator("a.alert.over");
  await expect(over).toHaveText("Food is £10.00 over its budget of £20.00 this month.");
  await expect(over).toHaveAttribute("href", `#/budget?month=${month}`);
  const food1 = page.locator(".cat-list > li").first();
  await expect(food1.locator(".cat-row")).toHaveText("Food £10.00 over");
  await expect(food1.locator(".muted.small")).toHaveText("£30.00 spent · £20.00 budget");

  // Money left: so much a day.
  const left = 250 * home.days_left;
  await budget.put(`/month/${month}/${food}`, { amount: 3000 + bills + left });
  await page.reload();
  await expect(line).toHaveText("About £2.50 a day");
  await expect(page.locator(".hero-figure")).not.toHaveClass(/bad/);

  // Figures a person compares with the budget page are never rounded.
  await budget.put(`/month/${month}/${food}`, { amount: 197650 });
  await page.reload();
  await expect(stats.first().locator(".muted.small")).toHaveText("of £1,976.50 budgeted");
  await budget.post("/planned", once("Bonus", 123456, today));
  await page.reload();
  await expect(stats.nth(2).locator(".muted.small")).toHaveText("£1,434.56 still expected");
});

test("banners, getting started, what the AI did and the latest note", async ({ page }) => {
  const { origin, db } = service();
  const { budgetId, today } = await arrange(origin);
  await openInBrowser(page, origin, "#/home");
  const started = page.locator("details.getting-started");
  await expect(started.locator("summary")).toHaveText("Getting started");
  await expect(started).toHaveAttribute("open", "");
  await expect(page.locator(".banner")).toHaveCount(0);
  const ai = page.locator("section.card-box", { hasText: "What the AI did" });
  await expect(ai.locator("p.muted")).toHaveText(
    "Nothing yet. Import a statement and the AI gets to work.",
  );
  const note = page.locator("section.card-box", { hasText: "Latest note" });
  await expect(note.locator("p.muted")).toHaveText(
    "Every Monday and at the end of each budget month, the AI writes a short note on how you're doing.",
  );

  const at = (hoursAgo) => new Date(Date.now() - hoursAgo * 3_600_000).toISOString();
  // A job the AI's worker is busy with, paused until long after the test (one due now would be
  // taken and finished at once).
  sql(
    db,
    `INSERT INTO jobs (id, budget_id, kind, status, created_at, run_after) VALUES ('j1', '${budgetId}', 'categorise', 'running', '${at(0)}', '9999-12-31T00:00:00Z')`,
  );
  sql(db, `UPDATE transactions SET source = 'import' WHERE budget_id = '${budgetId}'`);
  addChange(db, budgetId, {
    id: "c1",
    kind: "categorise",
    status: "proposed",
    at: at(3),
    data: { summary: "Shop looks like Food" },
  });
  addChange(db, budgetId, {
    id: "c2",
    kind: "unexpected",
    at: at(2),
    data: { summary: "£30.00 at Shop wasn't in your plan." },
  });
  addChange(db, budgetId, {
    id: "c3",
    kind: "summary",
    at: at(1),
    data: {
      summary: "Wrote the weekly note",
      text: "A quiet week.\nRent is due tomorrow.",
      period: "week",
    },
  });
  await page.reload();

  await expect(page.locator(".banner.info")).toHaveText(
    "The AI is working on your latest transactions. This page updates when it's done.",
  );
  const review = page.locator("a.banner.action");
  await expect(review).toHaveText("1 thing waiting for you in Review.");
  await expect(review).toHaveAttribute("href", "#/review");
  await expect(started).not.toHaveAttribute("open", "");
  await expect(started.locator("li.step.done")).toHaveCount(3);
  await expect(page.locator("a.alert.unexpected")).toHaveText(
    "£30.00 at Shop wasn't in your plan.",
  );
  await expect(page.locator("a.alert.unexpected")).toHaveAttribute("href", "#/log");

  await expect(ai.locator(".log-mini > li > div:first-child")).toHaveText([
    "Wrote the weekly note",
    "£30.00 at Shop wasn't in your plan.",
    "Shop looks like Food",
  ]);
  await expect(ai.locator(".log-mini .muted.small").first()).toContainText(/^(Today|Yesterday|\d)/);
  await expect(note.locator(".note-text")).toHaveText("A quiet week.\nRent is due tomorrow.");
  await expect(note.locator("p.muted.small")).toHaveText(/^Weekly note · .+ · written by the AI$/);
  const height = await note
    .locator(".note-text")
    .evaluate((p) => p.getClientRects().length && p.offsetHeight);
  const lineHeight = await note
    .locator(".note-text")
    .evaluate((p) => parseFloat(getComputedStyle(p).lineHeight));
  expect(height).toBeGreaterThan(lineHeight * 1.5);

  // A month-end note written without the AI; two things in Review.
  addChange(db, budgetId, {
    id: "c4",
    kind: "summary",
    actor: "plain",
    at: at(0.5),
    data: { text: "March in short.", period: "month" },
  });
  addChange(db, budgetId, {
    id: "c5",
    kind: "match",
    status: "proposed",
    at: at(0.4),
    data: { summary: "Looks like Rent" },
  });
  await page.reload();
  await expect(note.locator("p.muted.small")).toHaveText(/^Month-end note · [^·]+$/);
  await expect(review).toHaveText("2 things waiting for you in Review.");

  // Every step done: no getting-started block.
  const { month } = await (await devClient(origin)).budget(budgetId).get("");
  sql(
    db,
    `INSERT INTO month_amounts (budget_id, category_id, month, amount, set_at) SELECT budget_id, id, '${month}', 5000, '${at(0)}' FROM categories WHERE budget_id = '${budgetId}' AND name = 'Food'`,
  );
  await page.reload();
  await expect(page.locator(".hero")).toBeVisible();
  await expect(started).toHaveCount(0);
  expect(today).toBeTruthy();

  await expectAccessible(page, () => expect(page.locator(".hero")).toBeVisible());
});
