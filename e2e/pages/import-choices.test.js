// The import page as a person brings in statements for two accounts: the account choice stays
// on the one just used, and a statement with no balances is not shown as checked.
import { test } from "@playwright/test";
import {
  addAccount,
  devClient,
  expect,
  openInBrowser,
  personalBudget,
  withService,
} from "./pages-support.js";

const service = withService(test);

const panel = (page) => page.locator(".import-panel .card-box");
function fact(page, term) {
  return panel(page)
    .locator(".facts dt", { hasText: term })
    .locator("xpath=following-sibling::dd[1]");
}

async function chooseFile(page, name, text) {
  await page.getByLabel("Statement file").setInputFiles({
    name,
    mimeType: "text/csv",
    buffer: Buffer.from(text),
  });
  await page.getByRole("button", { name: "Import", exact: true }).click();
}

test("after an import into the second account the choice stays on it, and no balances is no tick", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  await addAccount(budget, { name: "Current", opening_pence: 0, opening_date: "2026-01-01" });
  const card = await addAccount(budget, {
    name: "Card",
    kind: "credit",
    opening_pence: 0,
    opening_date: "2026-01-01",
  });
  await openInBrowser(page, origin, "#/import");
  const account = page.locator(".card-box select").first();
  await expect(account.locator("option:checked")).toHaveText("Current");
  await account.selectOption({ label: "Card" });

  await chooseFile(
    page,
    "card.csv",
    "Date,Description,Amount\n03/11/2026,WAITROSE,-23.45\n04/11/2026,JOHN LEWIS,-64.99\n",
  );
  await panel(page).getByRole("button", { name: "Use these columns" }).click();
  await expect(panel(page).locator(".main-head .chip")).toHaveText("Added");
  await expect(page.locator(".card-box select").first()).toHaveValue(card.id);

  // No balances in the file: the check says so, without the success mark.
  const check = fact(page, "Statement check");
  await expect(check).toHaveText("The statement shows no balances to check the rows against.");
  await expect(check).not.toHaveClass(/good/);
  await expect(check.locator("svg")).toHaveCount(0);

  // The next file goes to the same account without choosing it again.
  await chooseFile(page, "card 2.csv", "Date,Description,Amount\n05/11/2026,BOOTS,-5.00\n");
  await expect(panel(page).locator(".main-head .chip")).toHaveText("Added");
  await expect(page.locator(".import-list li").first()).toContainText("card 2.csv · Card");
  await expect(page.locator(".card-box select").first()).toHaveValue(card.id);
});
