// The transactions page, its rows, the transaction dialog, adding by hand and the export,
// against the real service.
import { execFileSync } from "node:child_process";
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
  withService,
} from "./pages-support.js";
import { aiSettled } from "./ai-support.js";

const service = withService(test);

// Facts the service's own routes cannot make yet (imports, the plan, the AI's choices and its
// log), written straight into its database as fixtures.
function sql(db, statement) {
  execFileSync("sqlite3", [db, `PRAGMA busy_timeout=5000; ${statement}`]);
}

async function seeded() {
  const svc = service();
  const client = await devClient(svc.origin);
  const budget = await personalBudget(client);
  const current = await addAccount(budget, { name: "Current" });
  const savings = await addAccount(budget, { name: "Savings", kind: "savings" });
  const { categories } = await budget.get("/categories");
  const food = categories.find((c) => c.kind === "expense" && !c.archived);
  const other = categories.find((c) => c.kind === "expense" && !c.archived && c.id !== food.id);
  await addTransaction(budget, {
    account_id: current.id,
    date: "2025-03-10",
    amount: -2345,
    payee: "Tesco",
    description: "TESCO STORES 2231",
    category_id: food.id,
  });
  await addTransaction(budget, {
    account_id: current.id,
    date: "2025-03-01",
    amount: 250000,
    payee: "Salary",
  });
  await addTransaction(budget, {
    account_id: savings.id,
    date: "2025-02-15",
    amount: -350,
    payee: "Coffee",
  });
  const ids = async () =>
    Object.fromEntries(
      (await budget.get("/transactions?limit=200&offset=0")).transactions.map((t) => [
        t.payee,
        t.id,
      ]),
    );
  return { svc, client, budget, current, savings, food, other, ids };
}

// The list requests' queries, as the service got them.
function recordListQueries(page) {
  const queries = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (url.pathname.endsWith("/transactions") && req.method() === "GET")
      queries.push(url.search.slice(1));
  });
  return queries;
}

const summary = (page) => page.locator(".main p.muted.small").first();
const payees = (page) => page.locator(".tx .tx-payee");

test("filters by account, category, dates and search, and by an import or planned item from the address", async ({
  page,
}) => {
  const { budget, current, food } = await seeded();
  const queries = recordListQueries(page);
  await page.clock.install();
  await openInBrowser(page, service().origin, "#/transactions");

  await expect(payees(page)).toHaveText(["Tesco", "Salary", "Coffee"]);
  await expect(summary(page)).toHaveText("3 transactions · +£2,473.05 in total");
  await expect(page.locator(".date-head")).toHaveText([
    /^Monday,? 10 March 2025$/,
    /^Saturday,? 1 March 2025$/,
    /^Saturday,? 15 February 2025$/,
  ]);
  const category = page.locator(".filters").getByLabel("Category");
  const firstThree = await category
    .locator("option")
    .evaluateAll((o) => o.slice(0, 3).map((x) => [x.value, x.textContent]));
  expect(firstThree).toEqual([
    ["", "All categories"],
    ["none", "Uncategorised"],
    ["transfers", "Transfers"],
  ]);

  await page.locator(".filters").getByLabel("Account").selectOption({ label: "Current" });
  await expect(payees(page)).toHaveText(["Tesco", "Salary"]);
  await category.selectOption("none");
  await expect(payees(page)).toHaveText(["Salary"]);
  await expect(summary(page)).toHaveText("1 transaction · +£2,500.00 in total");
  await category.selectOption(food.id);
  await page.locator(".filters").getByLabel("Account").selectOption("");
  await expect(payees(page)).toHaveText(["Tesco"]);
  await category.selectOption("");
  await page.getByLabel("From").fill("2025-03-01");
  await expect(payees(page)).toHaveText(["Tesco", "Salary"]);
  await page.getByLabel("To").fill("2025-03-09");
  await expect(payees(page)).toHaveText(["Salary"]);
  await page.getByLabel("From").fill("");
  await page.getByLabel("To").fill("");
  await expect(payees(page)).toHaveText(["Tesco", "Salary", "Coffee"]);

  // The search waits for a 300 ms pause in typing, then asks once with the whole text. The
  // page's clock is held still, so only the time let pass here counts.
  await page.clock.pauseAt(Date.now() + 60_000);
  const before = queries.length;
  const search = page.getByLabel("Search");
  await search.press("Space");
  await page.clock.runFor(299);
  await search.pressSequentially(" te");
  await page.clock.runFor(299);
  await search.press("s");
  await page.clock.runFor(299);
  expect(queries.length).toBe(before);
  await page.clock.runFor(1);
  await page.clock.resume();
  await expect(payees(page)).toHaveText(["Tesco"]);
  expect(queries.slice(before)).toEqual(["q=tes&limit=200&offset=0"]);
  expect(queries).toContain(`account=${current.id}&category=none&limit=200&offset=0`);

  // Filters from the address: an import or a planned item gets "Clear filter"; review does not.
  await page.goto(`${service().origin}/#/transactions?import=nothing-here`);
  await expect(page.locator(".empty")).toContainText("Nothing matches.");
  await expect(summary(page)).toHaveText("0 transactions · £0.00 in total");
  await page.getByRole("link", { name: "Clear filter" }).click();
  await expect(payees(page)).toHaveText(["Tesco", "Salary", "Coffee"]);
  expect(new URL(page.url()).hash).toBe("#/transactions");
  await page.goto(`${service().origin}/#/transactions?planned=nothing-here`);
  await expect(page.locator(".empty")).toContainText("Nothing matches.");
  await expect(page.getByRole("link", { name: "Clear filter" })).toBeVisible();
  // What waits for a look depends on what the AI made of the new payees: once it is done, the
  // page lists exactly what the service says is waiting.
  await aiSettled(budget);
  const waiting = (await budget.get("/transactions?review=any&limit=200&offset=0")).transactions;
  await page.goto(`${service().origin}/#/transactions?review=any`);
  if (waiting.length) {
    await expect(payees(page)).toHaveText(waiting.map((t) => t.payee));
  } else {
    await expect(page.locator(".empty")).toContainText("Nothing matches.");
  }
  await expect(page.getByRole("link", { name: "Clear filter" })).toHaveCount(0);
  expect(queries.at(-1)).toBe("review=any&limit=200&offset=0");
});

test("the filter bar: From and To labelled and together at 1280, empty dates read Any date, nothing wider than a phone", async ({
  page,
}) => {
  await seeded();
  await page.setViewportSize({ width: 1280, height: 800 });
  await openInBrowser(page, service().origin, "#/transactions");
  await expect(payees(page)).toHaveText(["Tesco", "Salary", "Coffee"]);
  const filters = page.locator(".filters");
  for (const label of ["From", "To"])
    await expect(filters.getByText(label, { exact: true })).toBeVisible();
  const from = filters.getByLabel("From");
  const to = filters.getByLabel("To");
  const [a, b] = [await from.boundingBox(), await to.boundingBox()];
  expect(b.y).toBe(a.y);
  expect(b.width).toBeLessThan(300);

  // An empty box says "Any date" rather than show a date it does not hold.
  const shows = (box) =>
    box.evaluate((input) => getComputedStyle(input.parentElement, "::after").content);
  await expect.poll(() => shows(from)).toBe('"Any date"');
  await expect.poll(() => shows(to)).toBe('"Any date"');
  await from.fill("2025-03-01");
  await expect(payees(page)).toHaveText(["Tesco", "Salary"]);
  await expect.poll(() => shows(from)).toBe("none");
  await expect.poll(() => shows(to)).toBe('"Any date"');
  await page.screenshot({ path: test.info().outputPath("filters-1280.png") });

  await page.setViewportSize({ width: 390, height: 844 });
  await expect(to).toBeInViewport({ ratio: 1 });
  const [wide, shown] = await page
    .locator("#main")
    .evaluate((main) => [main.scrollWidth, main.clientWidth]);
  expect(wide).toBe(shown);
  await page.screenshot({ path: test.info().outputPath("filters-390.png") });
});

test("an empty budget says so and offers an import", async ({ page }) => {
  const { origin } = service();
  await personalBudget(await devClient(origin));
  await openInBrowser(page, origin, "#/transactions");
  await expect(page.locator(".empty p")).toHaveText(
    "No transactions yet. Import a statement or add one.",
  );
  await expect(
    page.locator(".empty").getByRole("link", { name: "Import a statement" }),
  ).toHaveAttribute("href", "#/import");
});

test("an earlier filter's slower answer does not replace the list of a later one", async ({
  page,
}) => {
  const { current } = await seeded();
  await followCalls(page);
  await openInBrowser(page, service().origin, "#/transactions");
  await expect(payees(page)).toHaveText(["Tesco", "Salary", "Coffee"]);

  let held = null;
  await page.route(
    (url) =>
      url.pathname.endsWith("/transactions") && url.searchParams.get("account") === current.id,
    (route) => {
      held = route;
    },
  );
  const account = page.locator(".filters").getByLabel("Account");
  await account.selectOption({ label: "Current" });
  await expect.poll(() => held !== null).toBe(true);
  await account.selectOption({ label: "Savings" });
  await expect(payees(page)).toHaveText(["Coffee"]);

  await held.continue();
  // Once the page has dealt with the late answer, nothing has changed.
  await callsSettled(page);
  expect(await payees(page).allTextContents()).toEqual(["Coffee"]);
  await expect(summary(page)).toHaveText("1 transaction · −£3.50 in total");
});

test("200 matches fit one page; the 201st comes with Show more, under the date heading already shown", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const account = await addAccount(budget);
  for (let batch = 0; batch < 200; batch += 20) {
    const adds = [];
    for (let i = batch; i < batch + 20; i += 1) {
      adds.push(
        addTransaction(budget, {
          account_id: account.id,
          date: i < 150 ? "2025-03-02" : "2025-03-01",
          amount: -(i + 1),
          payee: `Shop ${i}`,
        }),
      );
    }
    await Promise.all(adds);
  }
  await openInBrowser(page, origin, "#/transactions");
  await expect(page.locator(".tx")).toHaveCount(200);
  await expect(page.locator(".load-more")).toHaveCount(0);

  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-01",
    amount: -999,
    payee: "Last one",
  });
  await page.reload();
  await expect(summary(page)).toHaveText(/^201 transactions/);
  await expect(page.locator(".tx")).toHaveCount(200);
  await expect(page.locator(".date-head")).toHaveCount(2);
  await page.getByRole("button", { name: "Show more" }).click();
  await expect(page.locator(".tx")).toHaveCount(201);
  await expect(page.locator(".load-more")).toHaveCount(0);
  await expect(page.locator(".date-head")).toHaveText([
    /^Sunday,? 2 March 2025$/,
    /^Saturday,? 1 March 2025$/,
  ]);
});

test("Show more pressed while a new filter's list is on its way loses no rows", async ({
  page,
}) => {
  const svc = service();
  const budget = await personalBudget(await devClient(svc.origin));
  const account = await addAccount(budget);
  const now = new Date().toISOString();
  sql(
    svc.db,
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
     INSERT INTO transactions (id, budget_id, account_id, date, amount, payee, source, created_at)
     SELECT 'bulk' || i, '${budget.id}', '${account.id}', '2025-03-01', -i, 'Shop ' || i, 'manual', '${now}' FROM n;`,
  );
  const queries = recordListQueries(page);
  await openInBrowser(page, svc.origin, "#/transactions");
  await expect(summary(page)).toHaveText(/^250 transactions/);
  await expect(page.locator(".tx")).toHaveCount(200);

  // The account filter matches the same 250; its list is held back while "Show more" is pressed.
  let held = null;
  const filtered = (url) =>
    url.pathname.endsWith("/transactions") && url.searchParams.has("account");
  await page.route(filtered, (route) => {
    if (held) return route.fallback();
    held = route;
  });
  await page.locator(".filters").getByLabel("Account").selectOption({ label: "Everyday" });
  await expect.poll(() => held !== null).toBe(true);
  const more = page.getByRole("button", { name: "Show more" });
  await expect(more).toBeDisabled();
  await more.click({ force: true });
  await held.continue();
  await page.unroute(filtered);

  await expect(page.locator(".tx")).toHaveCount(200);
  await expect(more).toBeEnabled();
  await more.click();
  await expect(page.locator(".tx")).toHaveCount(250);
  await expect(more).toHaveCount(0);
  const ids = await page.locator(".tx-payee").allTextContents();
  expect(new Set(ids).size).toBe(250);
  expect(queries.filter((q) => q.startsWith("account="))).toEqual([
    `account=${account.id}&limit=200&offset=0`,
    `account=${account.id}&limit=200&offset=200`,
  ]);
});

test("a row's category changes in place, with the toast for what the service answered", async ({
  page,
}) => {
  const { food, ids } = await seeded();
  const { Coffee } = await ids();
  const bodies = [];
  page.on("request", (req) => {
    if (req.method() === "PATCH") bodies.push(req.postDataJSON());
  });
  await openInBrowser(page, service().origin, "#/transactions");
  const row = page.locator(".tx", { hasText: "Coffee" });
  await row.getByLabel("Category").selectOption(food.id);
  await expect(page.locator(".toast").last()).toHaveText(/^Saved\.$/);
  await row.getByLabel("Category").selectOption("");
  await expect(page.locator(".toast")).toHaveCount(2);
  expect(bodies).toEqual([{ category_id: food.id }, { category_id: null }]);
  const stored = await (
    await devClient(service().origin)
  )
    .budget(await page.evaluate(() => localStorage.getItem("tarvel-budget-current")))
    .get(`/transactions/${Coffee}`);
  expect(stored.transaction).toMatchObject({ category_id: null, cat_source: "user" });

  // The service answers `learned` false until it learns payees; pass its answer on with the
  // flag set to see the other toast.
  await page.route("**/transactions/*", async (route) => {
    if (route.request().method() !== "PATCH") return route.fallback();
    const response = await route.fetch();
    await route.fulfill({ response, json: { ...(await response.json()), learned: true } });
  });
  await row.getByLabel("Category").selectOption(food.id);
  await expect(page.locator(".toast").last()).toHaveText(
    "Saved. The AI will put this payee there from now on.",
  );
  await expect(row).toHaveCount(1);
});

test("the dialog shows the facts and history, saves only what changed, and handles transfers and deletion", async ({
  page,
}) => {
  const { svc, budget, current, savings, other, ids } = await seeded();
  // The AI would take the two sides below for a transfer and mark them itself; here the person
  // does, so the AI only proposes.
  await budget.put("/settings", { ai_auto: false });
  await addTransaction(budget, {
    account_id: current.id,
    date: "2025-03-05",
    amount: -5000,
    payee: "To savings",
  });
  await addTransaction(budget, {
    account_id: savings.id,
    date: "2025-03-05",
    amount: 5000,
    payee: "From current",
  });
  await addTransaction(budget, {
    account_id: current.id,
    date: "2025-03-06",
    amount: -100,
    payee: HOSTILE,
    description: HOSTILE,
  });
  const t = await ids();
  const now = new Date().toISOString();
  sql(
    svc.db,
    `INSERT INTO statement_imports (id, budget_id, account_id, filename, kind, status, created_at) VALUES ('imp1', '${budget.id}', '${current.id}', 'march.csv', 'csv', 'done', '${now}');
     INSERT INTO planned_items (id, budget_id, name, amount, created_at) VALUES ('pl1', '${budget.id}', 'Weekly shop', -2500, '${now}'), ('pl2', '${budget.id}', 'Rent', -90000, '${now}');
     UPDATE transactions SET source = 'import', import_id = 'imp1', cat_source = 'ai', cat_confidence = 0.87, planned_id = 'pl1', planned_date = '2025-03-08' WHERE id = '${t.Tesco}';
     INSERT INTO ai_changes (id, budget_id, kind, status, actor, confidence, at, target, target_id, data) VALUES ('ch1', '${budget.id}', 'categorise', 'applied', 'ai', 0.87, '${now}', 'transaction', '${t.Tesco}', '{"summary":"Put Tesco in groceries","reason":"Like earlier Tesco payments"}'), ('ch2', '${budget.id}', 'match', 'proposed', 'plan', NULL, '${now}', 'transaction', '${t.Tesco}', '{"summary":"Matched to Weekly shop"}');`,
  );
  const patches = [];
  page.on("request", (req) => {
    if (["PATCH", "DELETE"].includes(req.method()))
      patches.push({ method: req.method(), url: req.url(), body: req.postDataJSON() });
  });
  await openInBrowser(page, svc.origin, "#/transactions");

  // An imported transaction chosen by the AI and linked to a planned item.
  await page.locator(".tx", { hasText: "Tesco" }).locator(".tx-main").click();
  let dlg = dialogTitled(page, "Tesco");
  await expect(dlg.locator("dl.facts dt")).toHaveText([
    "Amount",
    "Date",
    "Account",
    "Description",
    "From",
  ]);
  await expect(dlg.locator("dl.facts dd")).toHaveText([
    "−£23.45",
    /^Monday,? 10 March 2025$/,
    "Current",
    "TESCO STORES 2231",
    "A statement import",
  ]);
  await expect(
    dlg.getByText("Chosen by the AI (87% sure). Change it and the AI learns."),
  ).toBeVisible();
  await expect(dlg.getByLabel("Paid a planned item").locator("option")).toHaveText([
    "Not a planned payment",
    "Rent (−£900.00)",
    "Weekly shop (−£25.00)",
  ]);
  await expect(dlg.getByLabel("Paid a planned item")).toHaveValue("pl1");
  await expect(dlg.getByLabel("Date it was due")).toHaveValue("2025-03-08");
  await expect(dlg.locator("details.history summary")).toHaveText("What happened to it (2)");
  await dlg.locator("details.history summary").click();
  await expect(dlg.locator("details.history li")).toHaveText([
    /^Put Tesco in groceries — Like earlier Tesco payments done · Today, \d\d:\d\d$/,
    /^Matched to Weekly shop waiting in Review · Today, \d\d:\d\d$/,
  ]);
  await expect(dlg.getByRole("button", { name: "Delete" })).toHaveCount(0);
  await expect(dlg.locator(".dlg-actions button")).toHaveText([
    "It's a transfer",
    "Cancel",
    "Save",
  ]);

  // Nothing changed: the note alone. Then a due date: the link goes with it.
  await dlg.getByRole("button", { name: "Save" }).click();
  await expect(dlg).toBeHidden();
  await page.locator(".tx", { hasText: "Tesco" }).locator(".tx-main").click();
  dlg = dialogTitled(page, "Tesco");
  await dlg.getByLabel("Date it was due").fill("2025-03-09");
  await dlg.getByLabel("Note").fill("Big shop");
  await dlg.getByRole("button", { name: "Save" }).click();
  await expect(dlg).toBeHidden();
  await page.locator(".tx", { hasText: "Tesco" }).locator(".tx-main").click();
  dlg = dialogTitled(page, "Tesco");
  await expect(dlg.getByLabel("Note")).toHaveValue("Big shop");
  await dlg.getByLabel("Category").selectOption(other.id);
  await dlg.getByLabel("Paid a planned item").selectOption("");
  await dlg.getByRole("button", { name: "Save" }).click();
  await expect(dlg).toBeHidden();

  // The statement import link filters the list by that import and closes the dialog.
  await page.locator(".tx", { hasText: "Tesco" }).locator(".tx-main").click();
  await page.getByRole("dialog").getByRole("link", { name: "A statement import" }).click();
  await expect(page.getByRole("dialog")).toHaveCount(0);
  await expect(payees(page)).toHaveText(["Tesco"]);
  expect(new URL(page.url()).hash).toBe("#/transactions?import=imp1");
  await page.getByRole("link", { name: "Clear filter" }).click();

  // A transaction added by hand: a transfer and back, then deleted.
  await page.locator(".tx", { hasText: "To savings" }).locator(".tx-main").click();
  dlg = dialogTitled(page, "To savings");
  await expect(dlg.locator("dl.facts dd").nth(3)).toHaveText("Added by hand");
  await dlg.getByRole("button", { name: "It's a transfer" }).click();
  await expect(dlg).toBeHidden();
  const row = page.locator(".tx", { hasText: "To savings" });
  await expect(row.locator(".cat-inline")).toHaveText("Transfer");
  await expect(row.locator(".chip")).toContainText(["Transfer"]);
  await row.locator(".tx-main").click();
  dlg = dialogTitled(page, "To savings");
  await expect(dlg.locator("dl.facts dt").last()).toHaveText("Transfer");
  await expect(dlg.locator("dl.facts dd").last()).toHaveText("+£50.00 in Savings on 2025-03-05");
  await expect(dlg.locator(".banner.info")).toHaveText(
    /This is money moved between your own accounts, so it isn't counted as spending\./,
  );
  await expect(dlg.getByLabel("Category")).toHaveCount(0);
  await dlg.getByRole("button", { name: "Save" }).click();
  await expect(dlg).toBeHidden();
  await row.locator(".tx-main").click();
  dlg = dialogTitled(page, "To savings");
  await dlg.getByRole("button", { name: "Not a transfer" }).click();
  await expect(dlg).toBeHidden();
  await expect(row.getByLabel("Category")).toBeVisible();
  await row.locator(".tx-main").click();
  dlg = dialogTitled(page, "To savings");
  await dlg.getByRole("button", { name: "Delete" }).click();
  await page
    .getByRole("dialog")
    .filter({ hasText: "Delete this transaction?" })
    .getByRole("button", { name: "Delete" })
    .click();
  await expect(page.locator(".tx", { hasText: "To savings" })).toHaveCount(0);

  // Payee and description holding markup stay text, in the list and in the dialog.
  const hostile = page.locator(".tx", { hasText: "onerror" });
  await expect(hostile.locator(".tx-payee")).toHaveText(HOSTILE);
  await hostile.locator(".tx-main").click();
  dlg = dialogTitled(page, HOSTILE);
  await expect(dlg.locator("h2")).toHaveText(HOSTILE);
  await expect(dlg.locator("dl.facts dd").nth(3)).toHaveText(HOSTILE);
  await expect(page.locator("img[src=x]")).toHaveCount(0);
  expect(await page.evaluate(() => window.__owned)).toBeUndefined();
  await dlg.getByRole("button", { name: "Cancel" }).click();

  const tesco = `/transactions/${t.Tesco}`;
  const sent = patches.map((p) => [
    p.method,
    new URL(p.url).pathname.replace(/^\/api\/b\/[^/]+/, ""),
    p.body,
  ]);
  expect(sent).toEqual([
    ["PATCH", tesco, { memo: "" }],
    ["PATCH", tesco, { memo: "Big shop", planned_id: "pl1", planned_date: "2025-03-09" }],
    [
      "PATCH",
      tesco,
      { memo: "Big shop", category_id: other.id, planned_id: null, planned_date: "2025-03-09" },
    ],
    ["PATCH", `/transactions/${t["To savings"]}`, { transfer: true }],
    ["PATCH", `/transactions/${t["To savings"]}`, { memo: "" }],
    ["PATCH", `/transactions/${t["To savings"]}`, { transfer: false }],
    ["DELETE", `/transactions/${t["To savings"]}`, null],
  ]);
});

test("adding by hand: no accounts leads to the accounts editor; money out is sent negative", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  await openInBrowser(page, origin, "#/transactions");
  await page.getByRole("button", { name: "Add", exact: true }).click();
  await expect(page.locator(".toast", { hasText: "Add an account first." })).toBeVisible();
  await expect(dialogTitled(page, "Add an account")).toBeVisible();
  expect(new URL(page.url()).hash).toBe("#/accounts");
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();

  await addAccount(budget, { name: "Current" });
  await addAccount(budget, { name: "Joint" });
  const posts = [];
  page.on("request", (req) => {
    if (req.method() === "POST" && req.url().endsWith("/transactions"))
      posts.push(req.postDataJSON());
  });
  // A fresh start reads the accounts just added.
  await page.goto(`${origin}/#/transactions`);
  await page.reload();
  await page.getByRole("button", { name: "Add", exact: true }).click();
  const dlg = dialogTitled(page, "Add a transaction");
  await expect(dlg.getByLabel("Amount (£)")).toBeFocused();
  await expect(dlg.getByLabel("Account").locator("option:checked")).toHaveText("Current");
  const today = (await budget.get("")).today;
  await expect(dlg.getByLabel("Date")).toHaveValue(today);
  await expect(dlg.getByLabel("Direction")).toHaveValue("out");
  await dlg.getByRole("button", { name: "Add" }).click();
  await expect(dlg.getByRole("alert")).toHaveText("Amount: enter an amount like 12.50.");
  await expect(dlg.getByLabel("Amount (£)")).toBeFocused();
  // A decimal comma is refused rather than read as pounds and pence run together.
  for (const text of ["12.50.", "12,50"]) {
    // Emptied first, so that each refusal is seen afresh.
    await dlg.getByRole("alert").evaluate((line) => (line.textContent = ""));
    await dlg.getByLabel("Amount (£)").fill(text);
    await dlg.getByRole("button", { name: "Add" }).click();
    await expect(dlg.getByRole("alert")).toHaveText("Amount: enter an amount like 12.50.");
  }
  expect(posts).toEqual([]);
  await dlg.getByLabel("Account").selectOption({ label: "Joint" });
  await dlg.getByLabel("Amount (£)").fill("12.50");
  await dlg.getByLabel("Payee").fill(HOSTILE);
  await dlg.getByLabel("Note").fill("cash");
  await dlg.getByRole("button", { name: "Add" }).click();
  await expect(dlg).toBeHidden();
  await expect(payees(page)).toHaveText([HOSTILE]);
  await expect(page.locator(".tx-amt")).toHaveText("−£12.50");
  const { accounts } = await budget.get("/accounts");
  expect(posts).toEqual([
    {
      account_id: accounts.find((a) => a.name === "Joint").id,
      date: today,
      amount: -1250,
      payee: HOSTILE,
      category_id: null,
      memo: "cash",
    },
  ]);
});

test("the export saves the whole budget's file in the browser, and shows a refusal instead of saving it", async ({
  page,
}) => {
  const { budget } = await seeded();
  const expected = await budget.get("/export.csv");
  await openInBrowser(page, service().origin, "#/transactions?account=none");
  const [download] = await Promise.all([
    page.waitForEvent("download"),
    page.getByRole("button", { name: "Export" }).click(),
  ]);
  expect(download.suggestedFilename()).toBe("tarvel-budget-transactions.csv");
  const { readFileSync } = await import("node:fs");
  expect(readFileSync(await download.path(), "utf8")).toBe(expected);
  expect(expected.split("\n").length).toBeGreaterThan(3);

  // Signed out behind the page's back: the service refuses, and nothing is downloaded.
  await page.request.post(`${service().origin}/auth/logout`);
  const refusal = await fetch(`${service().origin}/api/b/${budget.id}/export.csv`);
  expect(refusal.status).toBe(401);
  const { error } = await refusal.json();
  let downloaded = false;
  page.on("download", () => (downloaded = true));
  await page.getByRole("button", { name: "Export" }).click();
  await expect(page.locator(".toast").last()).toHaveText(error);
  expect(downloaded).toBe(false);
});

test("the export goes through save_file with the file's bytes in the desktop host", async ({
  page,
}) => {
  const { client, budget } = await seeded();
  const expected = Array.from(Buffer.from(await budget.get("/export.csv"), "utf8"));
  await openInDesktop(page, service().origin, client.token, "#/transactions");
  await page.getByRole("button", { name: "Export" }).click();
  await expect
    .poll(() =>
      page.evaluate(() => window.__bridgeCalls.filter((c) => c.command === "save_file").length),
    )
    .toBe(1);
  const [call] = await page.evaluate(() =>
    window.__bridgeCalls.filter((c) => c.command === "save_file"),
  );
  expect(call.args.name).toBe("tarvel-budget-transactions.csv");
  expect(call.args.bytes).toEqual(expected);
});

test("the transactions page and its dialogs pass axe, light and dark, wide and narrow", async ({
  page,
}) => {
  test.setTimeout(240_000);
  const { budget, current } = await seeded();
  await addTransaction(budget, {
    account_id: current.id,
    date: "2025-03-05",
    amount: -5000,
    payee: "To savings",
  });
  await openInBrowser(page, service().origin, "#/transactions");
  await expectAccessible(page, () => expect(page.locator(".tx")).toHaveCount(4));
  await page.screenshot({ path: test.info().outputPath("transactions-wide.png"), fullPage: true });
  await page.locator(".tx", { hasText: "Tesco" }).locator(".tx-main").click();
  await expectAccessible(page, () => expect(page.getByRole("dialog")).toBeVisible(), "dialog.dlg");
  await page.screenshot({ path: test.info().outputPath("transaction-dialog.png") });
  await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
  await page.getByRole("button", { name: "Add", exact: true }).click();
  await expectAccessible(page, () => expect(page.getByRole("dialog")).toBeVisible(), "dialog.dlg");
});
