// A transfer the AI finds by itself between two of the user's accounts, followed through the
// pages as a person meets it: proposed in Review, approved there, listed in the AI log under its
// filter, and undone from the log.
import { test } from "@playwright/test";
import {
  addAccount,
  addTransaction,
  devClient,
  expect,
  openInBrowser,
  personalBudget,
  withService,
} from "./pages-support.js";
import { aiSettled } from "./ai-support.js";

const service = withService(test);

test("a transfer the AI found waits in Review, is approved, and is undone from the AI log", async ({
  page,
}) => {
  const svc = service();
  const client = await devClient(svc.origin);
  const budget = await personalBudget(client);
  const everyday = await addAccount(budget, { name: "Everyday" });
  const savings = await addAccount(budget, { name: "Savings", kind: "savings" });
  // With the AI's own changes off, everything it finds waits for the person.
  await budget.put("/settings", { ai_auto: false });
  await addTransaction(budget, {
    account_id: everyday.id,
    date: "2025-03-05",
    amount: -25000,
    payee: "TRANSFER TO SAVINGS",
  });
  await addTransaction(budget, {
    account_id: savings.id,
    date: "2025-03-05",
    amount: 25000,
    payee: "TRANSFER FROM EVERYDAY",
  });
  await aiSettled(budget);
  const summary = "Transfer of £250.00 from Everyday to Savings";
  const isTransfer = async () =>
    (await budget.get("/transactions?limit=200&offset=0")).transactions.map((t) =>
      Boolean(t.transfer_id),
    );

  await openInBrowser(page, svc.origin, "#/review");
  const section = page.locator("section.card-box", { hasText: "Transfers (1)" });
  await expect(section.locator("h2")).toHaveText("Transfers (1)");
  const entry = section.locator(".review-item", { hasText: summary });
  await expect(entry).toContainText("% sure");
  // One waiting transfer has no "Approve all".
  await expect(section.getByRole("button", { name: "Approve all" })).toHaveCount(0);
  await entry.getByRole("button", { name: "Yes" }).click();
  await expect(page.locator("section.card-box", { hasText: "Transfers" })).toHaveCount(0);
  expect(await isTransfer()).toEqual([true, true]);

  await openInBrowser(page, svc.origin, "#/log?kind=transfer");
  await expect(page.getByLabel("Show")).toHaveValue("transfer");
  await expect(page.getByLabel("Show").locator("option:checked")).toHaveText("Transfers");
  const item = page.locator(".log-item", { hasText: summary });
  await expect(item).toContainText(/AI · \d+% sure · approved/);
  await item.getByRole("button", { name: "Undo" }).click();
  await expect(page.locator(".toast").last()).toHaveText("Undone.");
  await expect(page.locator(".log-item", { hasText: summary })).toContainText("undone");
  await expect(page.locator(".log-item", { hasText: summary }).getByRole("button")).toHaveCount(0);
  expect(await isTransfer()).toEqual([false, false]);
});
