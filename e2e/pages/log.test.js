// The AI log against the real service: its paragraph from the budget's settings, each entry's
// lines and action, the filter by kind (which can only ever be the kind), "Undo" with the
// question before a re-plan is undone, and an undo answered after the user left.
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
import { addChange, aiSettled, once } from "./ai-support.js";

const service = withService(test);

// A plan payment matched for sure (applied), one only proposed, the AI's guesses at both
// payments' categories (proposed), and entries of kinds that no part of the service makes yet:
// a re-plan and a balance check with a confidence.
async function arrange() {
  const svc = service();
  const client = await devClient(svc.origin);
  const budget = await personalBudget(client);
  const account = await addAccount(budget, { name: "Everyday" });
  await budget.post("/planned", once("Gym", -3000, "2025-03-01"));
  await budget.post("/planned", once("Phone", -1500, "2025-03-05"));
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-01",
    amount: -3000,
    payee: "PUREGYM",
  });
  await addTransaction(budget, {
    account_id: account.id,
    date: "2025-03-06",
    amount: -1500,
    payee: "EE LIMITED",
  });
  const { categories } = await budget.get("/categories");
  const [from, to] = categories.filter((c) => c.kind === "expense" && !c.archived);
  addChange(svc.db, budget.id, {
    id: "move1",
    kind: "budget_move",
    status: "applied",
    actor: "ai",
    confidence: 0.9,
    at: "2025-03-07T10:00:00Z",
    data: {
      summary: `Moved £40.00 from ${from.name} to ${to.name}`,
      reason: "Eating out ran over.",
      moves: [{ amount: 4000, from: from.id, to: to.id }],
    },
  });
  addChange(svc.db, budget.id, {
    id: "check1",
    kind: "verify",
    status: "applied",
    actor: "balance-check",
    confidence: 0.75,
    at: "2025-03-07T09:00:00Z",
    data: { summary: "Everyday matches its statement" },
  });
  await aiSettled(budget);
  return { ...svc, budget, account };
}

const items = (page) => page.locator(".log-list > .log-item");
const item = (page, text) => items(page).filter({ hasText: text });

test("the paragraph follows the budget's settings", async ({ page }) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  const start = (await budget.get("")).settings;
  await budget.put("/settings", { ...start, ai_auto: false, ai_threshold: 0.85 });
  await openInBrowser(page, origin, "#/log");
  await expect(page.locator(".view-title")).toHaveText("AI log");
  await expect(page.locator(".page > p.muted")).toHaveText(
    "What the AI and the automatic checks did. The AI acts on its own when it's at least 85% sure (turned off: everything waits for you in Review); you can undo any change.",
  );
  await expect(page.locator(".empty")).toHaveText("Nothing here yet.");

  await budget.put("/settings", { ...start, ai_auto: true, ai_threshold: 0.9 });
  await page.reload();
  await expect(page.locator(".page > p.muted")).toHaveText(
    "What the AI and the automatic checks did. The AI acts on its own when it's at least 90% sure; you can undo any change.",
  );
});

test("each entry's lines and action, and the filter by kind", async ({ page }) => {
  const { origin } = await arrange();
  const asked = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (url.pathname.endsWith("/changes")) asked.push(url.search);
  });
  await openInBrowser(page, origin, "#/log");
  await expect(items(page)).toHaveCount(6);
  expect(asked).toEqual(["?limit=300"]);
  await expect(item(page, "Put PUREGYM in").locator(".grow > div").last()).toHaveText(
    /^Today, \d\d:\d\d · AI · \d+% sure · waiting in Review$/,
  );

  const paid = item(page, "Paid Gym");
  await expect(paid).toHaveClass(/\bapplied\b/);
  await expect(paid.locator(".grow > div").last()).toHaveText(/^.+ · Plan matching · done$/);
  await expect(paid.getByRole("button")).toHaveText(["Undo"]);

  const proposed = item(page, "Looks like a payment of Phone");
  await expect(proposed.locator(".grow > div").nth(1)).toHaveText(
    "The amount and date fit, but the statement doesn't name it.",
  );
  await expect(proposed.locator(".grow > div").last()).toHaveText(
    /^.+ · Plan matching · waiting in Review$/,
  );
  await expect(proposed.getByRole("link", { name: "Review" })).toHaveAttribute("href", "#/review");

  const move = item(page, "Moved £40.00");
  await expect(move.locator(".grow > div").last()).toHaveText(
    /^7 Mar 2025, \d\d:00 · AI · 90% sure · done$/,
  );
  await expect(move.locator(".grow > div").nth(1)).toHaveText("Eating out ran over.");
  await expect(move.getByRole("button")).toHaveText(["Undo"]);

  // A check's confidence is not the AI's: no certainty, and a balance check cannot be undone.
  const check = item(page, "Everyday matches its statement");
  await expect(check.locator(".grow > div").last()).toHaveText(
    /^7 Mar 2025, \d\d:00 · Rules and checks · done$/,
  );
  await expect(check.locator("button, a")).toHaveCount(0);
  await expectAccessible(page, () => expect(items(page)).toHaveCount(6));

  const filter = page.getByRole("combobox", { name: "Show" });
  await expect(filter).toHaveValue("");
  await expect(filter.locator("option")).toHaveText([
    "Everything",
    "Categories",
    "Planned payments",
    "Transfers",
    "Re-planning",
    "New regular payments",
    "Price changes",
    "Unexpected spending",
    "Rules learned",
    "Balance checks",
    "Notes",
  ]);
  await filter.selectOption({ label: "Planned payments" });
  await expect(page).toHaveURL(/#\/log\?kind=match$/);
  await expect(items(page)).toHaveCount(2);
  await expect(page.getByRole("combobox", { name: "Show" })).toHaveValue("match");
  await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Everything" });
  await expect(page).toHaveURL(/#\/log$/);
  await expect(items(page)).toHaveCount(6);
  await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Categories" });
  await expect(items(page)).toHaveCount(2);
  await expect(items(page).locator(".log-icon svg")).toHaveCount(2);
  expect(asked).toEqual([
    "?limit=300",
    "?limit=300&kind=match",
    "?limit=300",
    "?limit=300&kind=categorise",
  ]);
});

test("an entry whose undo can no longer work offers none and says why", async ({ page }) => {
  const { origin, budget } = await arrange();
  const { planned } = await budget.get("/planned");
  const gym = planned.find((p) => p.name === "Gym");
  await budget.del(`/planned/${gym.id}`);
  await openInBrowser(page, origin, "#/log");
  const paid = item(page, "Paid Gym");
  await expect(paid).toHaveClass(/\bapplied\b/);
  await expect(paid.locator(".undo-blocked")).toHaveText(
    "The planned item this payment was matched to is no longer in the plan.",
  );
  await expect(paid.locator("button, a")).toHaveCount(0);
  // The others still offer theirs.
  await expect(item(page, "Moved £40.00").getByRole("button")).toHaveText(["Undo"]);
  await expect(item(page, "Moved £40.00").locator(".undo-blocked")).toHaveCount(0);
});

test("the kind in the address stays the kind: it cannot change the call", async ({ page }) => {
  const { origin } = await arrange();
  const asked = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (url.pathname.endsWith("/changes")) asked.push(url.searchParams);
  });
  await openInBrowser(page, origin, "#/log?kind=x%26limit=99999");
  await expect(page.locator(".empty")).toHaveText("Nothing here yet.");
  expect(asked).toHaveLength(1);
  expect(asked[0].getAll("limit")).toEqual(["300"]);
  expect(asked[0].getAll("kind")).toEqual(["x&limit=99999"]);
  // A kind the filter does not list still filters; the drop-down shows its first entry.
  await expect(page.getByRole("combobox", { name: "Show" })).toHaveValue("");
  await page.evaluate(() => (window.location.hash = "#/log?kind=verify"));
  await expect(items(page)).toHaveCount(1);
  await expect(page.getByRole("combobox", { name: "Show" })).toHaveValue("verify");
});

test("Undo takes a plan match back at once; a re-plan asks first", async ({ page }) => {
  const { origin, budget } = await arrange();
  const undos = [];
  page.on("request", (req) => {
    if (req.url().endsWith("/undo")) undos.push(new URL(req.url()).pathname.split("/").at(-2));
  });
  await openInBrowser(page, origin, "#/log");
  const paid = item(page, "Paid Gym");
  await paid.getByRole("button", { name: "Undo" }).click();
  await expect(page.locator(".toast")).toHaveText(["Undone."]);
  await expect(item(page, "Paid Gym")).toHaveClass(/\bundone\b/);
  await expect(item(page, "Paid Gym").locator(".grow > div").last()).toHaveText(
    /· Plan matching · undone$/,
  );
  await expect(item(page, "Paid Gym").locator("button, a")).toHaveCount(0);
  expect(undos).toHaveLength(1);
  const { transactions } = await budget.get("/transactions?limit=200&offset=0");
  expect(transactions.find((t) => t.payee === "PUREGYM").planned_id ?? null).toBeNull();
  await expectAccessible(page, () => expect(item(page, "Paid Gym")).toHaveClass(/undone/));

  await item(page, "Moved £40.00").getByRole("button", { name: "Undo" }).click();
  const confirm = page.locator("dialog.dlg[open]");
  await expect(confirm).toContainText(
    "Undo this re-plan? The categories go back to their amounts before it.",
  );
  const ok = confirm.getByRole("button", { name: "Undo" });
  await expect(ok).toHaveClass("btn");
  await confirm.getByRole("button", { name: "Cancel" }).click();
  await expect(confirm).toHaveCount(0);
  expect(undos).toEqual([undos[0]]);
  await item(page, "Moved £40.00").getByRole("button", { name: "Undo" }).click();
  const answered = page.waitForResponse((res) => res.url().endsWith("/move1/undo"));
  await page.locator("dialog.dlg[open]").getByRole("button", { name: "Undo" }).click();
  const res = await answered;
  expect(undos).toEqual([undos[0], "move1"]);
  if (res.ok()) {
    await expect(item(page, "Moved £40.00")).toHaveClass(/\bundone\b/);
    await expect(page.locator(".toast").last()).toHaveText("Undone.");
  } else {
    // The service refused: its words as a toast, and the entry stays as it was.
    await expect(page.locator(".toast").last()).toHaveText((await res.json()).error);
    await expect(item(page, "Moved £40.00")).toHaveClass(/\bapplied\b/);
    await expect(item(page, "Moved £40.00").getByRole("button")).toHaveText(["Undo"]);
  }
});

test("an undo answered after the user moved to another filter leaves it alone", async ({
  page,
}) => {
  const { origin } = await arrange();
  await followCalls(page);
  await openInBrowser(page, origin, "#/log");
  let held = null;
  const undoing = (url) => url.pathname.endsWith("/undo");
  await page.route(undoing, (route) => {
    held = route;
  });
  await item(page, "Paid Gym").getByRole("button", { name: "Undo" }).click();
  await expect.poll(() => held !== null).toBe(true);
  await page.getByRole("combobox", { name: "Show" }).selectOption({ label: "Balance checks" });
  await expect(items(page)).toHaveCount(1);
  // Drawing the page again would read the entries afresh.
  const reads = [];
  page.on("request", (req) => reads.push(new URL(req.url()).pathname));
  await held.continue();
  await page.unroute(undoing);
  await callsSettled(page);
  expect(reads.filter((path) => path.endsWith("/changes"))).toEqual([]);
  await expect(page).toHaveURL(/#\/log\?kind=verify$/);
  await expect(items(page)).toHaveText([/Everyday matches its statement/]);
  expect(await page.locator(".toast").count()).toBe(0);
});
