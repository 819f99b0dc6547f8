// The review page against the real service: its sections in their order with "Approve all"
// only where two or more wait, each kind's answers and what they send, the transactions that
// need a category, and an answer that arrives after the user moved on.
import { readFileSync } from "node:fs";
import { test } from "@playwright/test";
import { callsSettled, followCalls } from "../support/calls.js";
import {
  addAccount,
  addTransaction,
  devClient,
  expect,
  expectAccessible,
  openInBrowser,
  personalBudget,
  withService,
} from "./pages-support.js";
import { addChange, aiSettled, importCsv, once } from "./ai-support.js";

const service = withService(test);
const fixture = (name) => new URL(`../fixtures/${name}`, import.meta.url).pathname;

async function start() {
  const svc = service();
  const client = await devClient(svc.origin);
  const budget = await personalBudget(client);
  const account = await addAccount(budget, { name: "Everyday" });
  const { categories } = await budget.get("/categories");
  const spend = categories.filter((c) => c.kind === "expense" && !c.archived);
  return { ...svc, client, budget, account, spend };
}

const txId = async (budget, payee) =>
  (await budget.get("/transactions?limit=200&offset=0")).transactions.find((t) => t.payee === payee)
    ?.id;

// Two payments that the plan expects but the statement does not name: both wait as matches.
async function twoMatches({ budget, account }) {
  await budget.post("/planned", once("Phone", -1500, "2025-03-05"));
  await budget.post("/planned", once("Broadband", -2500, "2025-03-10"));
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-06",
    amount: -1500,
    payee: "EE LIMITED",
  });
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-10",
    amount: -2500,
    payee: "BT GROUP PLC",
  });
}

// The review calls the page sends: the change's id (or the route) and the body.
function recordDecisions(page) {
  const sent = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (req.method() !== "POST" && req.method() !== "PATCH") return;
    const m = /\/(changes\/[^/]+\/\w+|review\/approve-all|transactions\/[^/]+)$/.exec(url.pathname);
    if (m) sent.push({ call: `${req.method()} ${m[1]}`, body: req.postDataJSON() ?? null });
  });
  return sent;
}

const sections = (page) => page.locator(".page > section.card-box");
const section = (page, title) =>
  sections(page).filter({ has: page.locator("h2", { hasText: title }) });

test("nothing to review: the head, the empty state and the way to the AI log", async ({ page }) => {
  const { origin } = await start();
  await openInBrowser(page, origin, "#/review");
  await expect(page.locator(".view-title")).toHaveText("Review");
  await expect(page.locator(".page .empty p")).toHaveText(
    "Nothing to review. The AI has dealt with everything it was sure about.",
  );
  await expect(sections(page)).toHaveCount(0);
  await expectAccessible(page, () => expect(page.locator(".page .empty")).toBeVisible());
  await page.getByRole("link", { name: "See what it did" }).click();
  await expect(page).toHaveURL(/#\/log$/);
  await expect(page.locator(".view-title")).toHaveText("AI log");
});

test("the sections in their order, each with its answers", async ({ page }) => {
  const arranged = await start();
  const { db, client, budget, account, spend } = arranged;
  await twoMatches(arranged);
  // Two card payments already in the budget, then the statement that holds each a day apart; the
  // statement's balances also disagree with the account, which opened at nothing.
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-02",
    amount: -1230,
    payee: "TESCO STORES",
  });
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-12",
    amount: -450,
    payee: "PRET",
  });
  await importCsv(client, budget, account.id, "march.csv", readFileSync(fixture("march.csv")));
  await aiSettled(budget);
  const waiting = (await budget.get("/review")).changes;
  const verify = waiting.find((c) => c.kind === "verify");
  const copies = waiting.filter((c) => c.kind === "duplicate");
  const copy = copies.find((c) => c.data.summary.includes("TESCO"));
  const pret = copies.find((c) => c.data.summary.includes("PRET"));
  const [from, to] = spend;
  addChange(db, budget.id, {
    id: "move1",
    kind: "budget_move",
    confidence: 0.874,
    data: {
      summary: "Cover the overspending",
      reason: "It ran over by £40.",
      moves: [{ amount: 4000, from: from.id, to: to.id }],
    },
  });
  addChange(db, budget.id, {
    id: "odd1",
    kind: "odd_kind",
    data: { summary: "Something the page has no title for" },
  });
  await openInBrowser(page, arranged.origin, "#/review");
  await expect(sections(page).locator("h2").first()).toHaveText("odd_kind (1)");
  const titles = await sections(page).locator("h2").allTextContents();
  expect(titles.slice(0, 5)).toEqual([
    "odd_kind (1)",
    "Re-planning (1)",
    "Balance checks (1)",
    "Possible duplicates (2)",
    "Payments of planned items (2)",
  ]);

  // Only the matches, two of them, offer "Approve all".
  await expect(sections(page).getByRole("button", { name: "Approve all" })).toHaveCount(
    titles.filter((t) => /^(Categories to check|Transfers) \(([2-9]|\d\d+)\)$/.test(t)).length + 1,
  );
  await expect(
    section(page, "Payments of planned items").getByRole("button", { name: "Approve all" }),
  ).toBeVisible();

  const odd = section(page, "odd_kind").locator(".review-item");
  await expect(odd.locator(".review-actions button")).toHaveText(["No", "Yes"]);
  await expect(odd.locator(".chip")).toHaveCount(0);
  await expect(odd.locator(".tx-line")).toHaveCount(0);

  const move = section(page, "Re-planning").locator(".review-item");
  await expect(move.locator(".chip")).toHaveText("87% sure");
  await expect(move.locator(".chip")).toHaveAttribute("title", "How sure the AI was");
  await expect(move).toContainText("It ran over by £40.");
  await expect(move.locator(".moves li")).toHaveText([`£40.00 from ${from.name} to ${to.name}`]);
  await expect(move.locator(".review-actions button")).toHaveText(["No", "Re-plan"]);

  const check = section(page, "Balance checks").locator(".review-item");
  await expect(check).toContainText(verify.data.summary);
  await expect(check).toContainText(verify.data.reason);
  await expect(check.locator(".tx-line")).toHaveCount(0);
  await expect(check.getByRole("link", { name: "Check the account" })).toHaveAttribute(
    "href",
    "#/accounts",
  );
  await expect(check.getByRole("button")).toHaveText(["Got it"]);

  const duplicate = section(page, "Possible duplicates").locator(".review-item", {
    hasText: "TESCO",
  });
  await expect(duplicate).toContainText("Already in your budget: 2 Mar · TESCO STORES · −£12.30");
  await expect(duplicate).toContainText(copy.data.summary);
  await expect(duplicate.locator(".tx-line")).toHaveText(
    /^1 Mar .*TESCO STORES · Everyday −£12\.30$/,
  );
  await expect(duplicate.locator(".review-actions button")).toHaveText([
    "Keep both",
    "Same one: remove the new copy",
  ]);

  const matches = section(page, "Payments of planned items").locator(".review-item");
  await expect(matches).toHaveCount(2);
  await expect(matches.locator(".review-actions button")).toHaveText(["No", "Yes", "No", "Yes"]);
  await expect(matches.filter({ hasText: "EE LIMITED" }).locator(".tx-line")).toHaveText(
    "6 Mar EE LIMITED · Everyday −£15.00",
  );
  await expectAccessible(page, () => expect(matches).toHaveCount(2));

  // Each answer goes to the service and the page is built again without the entry.
  const sent = recordDecisions(page);
  await check.getByRole("button", { name: "Got it" }).click();
  await expect(section(page, "Balance checks")).toHaveCount(0);
  await odd.getByRole("button", { name: "No" }).click();
  await expect(section(page, "odd_kind")).toHaveCount(0);
  await duplicate.getByRole("button", { name: "Same one: remove the new copy" }).click();
  await expect(section(page, "Possible duplicates").locator("h2")).toHaveText(
    "Possible duplicates (1)",
  );
  await section(page, "Possible duplicates").getByRole("button", { name: "Keep both" }).click();
  await expect(section(page, "Possible duplicates")).toHaveCount(0);
  await move.getByRole("button", { name: "Re-plan" }).click();
  await expect(section(page, "Re-planning")).toHaveCount(0);
  expect(sent).toEqual([
    { call: `POST changes/${verify.id}/approve`, body: null },
    { call: "POST changes/odd1/reject", body: null },
    { call: `POST changes/${copy.id}/approve`, body: null },
    { call: `POST changes/${pret.id}/reject`, body: null },
    { call: "POST changes/move1/approve", body: null },
  ]);
  // The new copy of the Tesco payment is gone; both Pret payments stay.
  const { transactions } = await budget.get("/transactions?limit=200&offset=0");
  const text = (t) => t.payee || t.description;
  expect(transactions.filter((t) => t.amount === -1230).map(text)).toEqual(["TESCO STORES"]);
  expect(
    transactions
      .filter((t) => t.amount === -450)
      .map(text)
      .sort(),
  ).toEqual(["CARD PAYMENT TO PRET", "PRET"]);

  await section(page, "Payments of planned items")
    .getByRole("button", { name: "Approve all" })
    .click();
  // The answers above each said what they did; this one's words come last.
  await expect(page.locator(".toast").last()).toHaveText("2 approved.");
  await expect(section(page, "Payments of planned items")).toHaveCount(0);
  expect(sent.at(-1)).toEqual({ call: "POST review/approve-all", body: { kind: "match" } });
});

test("a category to check: OK sends nothing unchanged, the new choice, or null for none", async ({
  page,
}) => {
  const arranged = await start();
  const { budget, account, spend } = arranged;
  for (const payee of ["CAFE ONE", "CAFE TWO", "CAFE THREE"]) {
    await addTransaction(budget, { account_id: account.id, amount: -450, payee });
  }
  await aiSettled(budget);
  // The AI's own guesses, in the order the page shows them.
  const proposals = (await budget.get("/review")).changes.filter((c) => c.kind === "categorise");
  expect(proposals.length).toBeGreaterThanOrEqual(3);
  const sent = recordDecisions(page);
  await openInBrowser(page, arranged.origin, "#/review");
  const box = section(page, "Categories to check");
  await expect(box.locator("h2")).toHaveText(`Categories to check (${proposals.length})`);
  await expect(box.getByRole("button", { name: "Approve all" })).toBeVisible();
  const entries = box.locator(".review-item");
  await expect(entries).toHaveCount(proposals.length);
  const choice = (n) => entries.nth(n).getByRole("combobox", { name: "Category" });
  const [first, second, third] = proposals;
  await expect(choice(0)).toHaveValue(first.data.after.category_id);
  await expect(choice(0).locator("option").first()).toHaveText("No category");
  await expect(entries.nth(0)).toContainText(first.data.summary);
  await expect(entries.nth(0).locator(".chip")).toHaveText(
    `${Math.round(first.confidence * 100)}% sure`,
  );
  await expect(entries.nth(0).locator(".tx-line")).toContainText(/CAFE (ONE|TWO|THREE)/);
  await expectAccessible(page, () => expect(entries.first()).toBeVisible());

  await entries.nth(0).getByRole("button", { name: "OK" }).click();
  await expect(entries).toHaveCount(proposals.length - 1);
  const other = spend.find((c) => c.id !== second.data.after.category_id);
  await choice(0).selectOption(other.id);
  await entries.nth(0).getByRole("button", { name: "OK" }).click();
  await expect(entries).toHaveCount(proposals.length - 2);
  await choice(0).selectOption("");
  await entries.nth(0).getByRole("button", { name: "OK" }).click();
  await expect(entries).toHaveCount(proposals.length - 3);
  expect(sent).toEqual([
    { call: `POST changes/${first.id}/approve`, body: null },
    { call: `POST changes/${second.id}/approve`, body: { category_id: other.id } },
    { call: `POST changes/${third.id}/approve`, body: { category_id: null } },
  ]);
  const category = Object.fromEntries(
    (await budget.get("/transactions?limit=200&offset=0")).transactions.map((t) => [
      t.id,
      t.category_id,
    ]),
  );
  expect([first, second, third].map((c) => category[c.target_id])).toEqual([
    first.data.after.category_id,
    other.id,
    null,
  ]);
});

test("a transaction that needs a category: the choice saves it and teaches the payee", async ({
  page,
}) => {
  const arranged = await start();
  const { budget, account, spend } = arranged;
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-04",
    amount: -999,
    payee: "ZQX WIDGETRY",
  });
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-05",
    amount: -5000,
    payee: "",
    description: "TRANSFER TO J SMITH",
  });
  await aiSettled(budget);
  const sent = recordDecisions(page);
  await openInBrowser(page, arranged.origin, "#/review");
  const need = section(page, "Need a category");
  await expect(need.locator("h2")).toHaveText("Need a category (2)");
  await expect(need.locator("p.small.muted")).toHaveText(
    "The AI couldn't place these. Choose one and the AI learns that payee.",
  );
  const widget = need.locator(".review-item", { hasText: "ZQX WIDGETRY" });
  await expect(widget.locator(".tx-line")).toHaveText("4 Mar ZQX WIDGETRY · Everyday −£9.99");
  const choice = page.getByRole("combobox", { name: "Category for ZQX WIDGETRY" });
  await expect(choice).toHaveValue("");
  await expect(choice.locator("option").first()).toHaveText("Choose…");
  await expect(
    page.getByRole("combobox", { name: "Category for TRANSFER TO J SMITH" }),
  ).toBeVisible();
  await expectAccessible(page, () => expect(need).toBeVisible());

  await choice.selectOption(spend[2].id);
  await expect(widget).toHaveCount(0);
  // The section is not built again: its count stays until the next visit.
  await expect(need.locator("h2")).toHaveText("Need a category (2)");
  const id = await txId(budget, "ZQX WIDGETRY");
  expect(sent).toEqual([{ call: `PATCH transactions/${id}`, body: { category_id: spend[2].id } }]);

  // The choice offers the payee as a rule in Review; once the person says yes, the next payment
  // to it goes in the same category at once.
  await page.reload();
  await expect(sections(page).locator("h2")).toHaveText([
    "Rules learned (1)",
    "Need a category (1)",
  ]);
  const learned = section(page, "Rules learned").locator(".review-item");
  await expect(learned).toContainText(`ZQX WIDGETRY goes in ${spend[2].name}`);
  await expect(learned.locator(".review-actions button")).toHaveText(["No", "Yes"]);
  await learned.getByRole("button", { name: "Yes", exact: true }).click();
  await expect(learned).toHaveCount(0);
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-20",
    amount: -1299,
    payee: "ZQX WIDGETRY",
  });
  await aiSettled(budget);
  const { transactions } = await budget.get("/transactions?limit=200&offset=0");
  expect(transactions.filter((t) => t.payee === "ZQX WIDGETRY").map((t) => t.category_id)).toEqual([
    spend[2].id,
    spend[2].id,
  ]);

  // "Transfer" marks the other as money moved and builds the page again without it.
  await page
    .locator(".review-item", { hasText: "TRANSFER TO J SMITH" })
    .getByRole("button", { name: "Transfer", exact: true })
    .click();
  await expect(page.locator(".review-item", { hasText: "TRANSFER TO J SMITH" })).toHaveCount(0);
  expect(sent.at(-1)).toEqual({
    call: `PATCH transactions/${await txId(budget, "")}`,
    body: { transfer: true },
  });
});

test("an answer that arrives after the user moved on leaves the new page alone", async ({
  page,
}) => {
  const arranged = await start();
  const { budget } = arranged;
  await twoMatches(arranged);
  await aiSettled(budget);
  await followCalls(page);
  await openInBrowser(page, arranged.origin, "#/review");
  const matches = section(page, "Payments of planned items").locator(".review-item");
  await expect(matches).toHaveCount(2);

  let held = null;
  const deciding = (url) => /\/changes\/[^/]+\/(approve|reject)$/.test(url.pathname);
  await page.route(deciding, (route) => {
    held = route;
  });
  await matches.first().getByRole("button", { name: "Yes" }).click();
  await expect.poll(() => held !== null).toBe(true);
  await page.evaluate(() => (window.location.hash = "#/accounts"));
  await expect(page.locator(".view-title")).toHaveText("Accounts");
  // Drawing the page again would read the accounts afresh.
  const reads = [];
  page.on("request", (req) => reads.push(new URL(req.url()).pathname));
  await held.continue();
  await page.unroute(deciding);
  await callsSettled(page);
  expect(reads.filter((path) => path.endsWith("/accounts"))).toEqual([]);
  await expect(page.locator(".view-title")).toHaveText("Accounts");
  await expect(page).toHaveURL(/#\/accounts$/);
  expect(await page.locator(".toast").count()).toBe(0);

  // The transaction line opens the transaction's dialog.
  await page.evaluate(() => (window.location.hash = "#/review"));
  // The one still waiting: its line opens the transaction.
  const line = section(page, "Payments of planned items").locator(".tx-line");
  await expect(line).toHaveCount(1);
  const payee = await line.locator(".grow").evaluate((n) => n.firstChild.textContent);
  await line.click();
  const opened = page.locator("dialog.dlg[open]");
  await expect(opened.locator(".dlg-head h2")).toHaveText(payee);
  await opened.getByRole("button", { name: "Close" }).first().click();
  await expect(opened).toHaveCount(0);

  // "No" turns the match down: the payment stays unlinked.
  const sent = recordDecisions(page);
  await section(page, "Payments of planned items").getByRole("button", { name: "No" }).click();
  await expect(section(page, "Payments of planned items")).toHaveCount(0);
  expect(sent).toEqual([{ call: expect.stringMatching(/^POST changes\/.+\/reject$/), body: null }]);
  const { transactions } = await budget.get("/transactions?limit=200&offset=0");
  expect(transactions.find((t) => t.payee === payee).planned_id ?? null).toBeNull();
});

test("each answer says what it means, and what it did once done", async ({ page }) => {
  const arranged = await start();
  const { db, budget } = arranged;
  await twoMatches(arranged);
  await aiSettled(budget);
  addChange(db, budget.id, {
    id: "odd2",
    kind: "unexpected",
    data: { summary: "£450.00 to Currys on 18 Apr 2025 wasn't in the plan" },
  });
  await openInBrowser(page, arranged.origin, "#/review");
  // Every heading reads the same way, the checks' points too.
  await expect(sections(page).locator("h2").first()).toHaveText("Unexpected spending (1)");
  await expect(sections(page).locator("h2").nth(1)).toHaveText("Payments of planned items (2)");
  const matches = section(page, "Payments of planned items").locator(".review-item");
  await expect(matches).toHaveCount(2);
  const first = matches.first();
  await expect(first.getByRole("button", { name: "Yes" })).toHaveAttribute(
    "title",
    "Yes: it pays this planned item",
  );
  await expect(first.getByRole("button", { name: "No" })).toHaveAttribute(
    "title",
    "No: it doesn't pay this planned item",
  );
  await expect(
    section(page, "Unexpected spending").getByRole("button", { name: "Yes" }),
  ).toHaveAttribute("title", "Yes: I know about it");

  await first.getByRole("button", { name: "Yes" }).click();
  await expect(page.locator(".toast")).toHaveText("Matched to the plan.");
  await expect(matches).toHaveCount(1);
  await matches.first().getByRole("button", { name: "No" }).click();
  await expect(page.locator(".toast").last()).toHaveText("Left unmatched.");
  await expect(section(page, "Payments of planned items")).toHaveCount(0);
});
