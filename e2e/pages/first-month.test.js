// A person's first month, as they would do it: two accounts added with no balance typed in, then
// their statements in five layouts UK banks use (a signed amount, paid out and paid in, money out
// and money in under the account's details, an OFX with CDATA sections and a closing balance, a
// two-page PDF). At the end every account matches its statement's closing balance.
import { readFileSync } from "node:fs";
import { test } from "@playwright/test";
import {
  devClient,
  dialogTitled,
  expect,
  openInBrowser,
  personalBudget,
  withService,
} from "./pages-support.js";
import { statementPdf } from "../support/statement-pdf.js";

const service = withService(test);
const serviceFixture = (name) =>
  readFileSync(new URL(`../../service/src/import/testdata/${name}`, import.meta.url));

const panel = (page) => page.locator(".import-panel .card-box");
function fact(page, term) {
  return panel(page)
    .locator(".facts dt", { hasText: term })
    .locator("xpath=following-sibling::dd[1]");
}

const october =
  "Date,Description,Amount,Balance\n" +
  "01/10/2026,ACME LTD SALARY,2650.00,3150.00\n" +
  "03/10/2026,OCTOPUS ENERGY,-85.00,3065.00\n" +
  "05/10/2026,RENT J LANDLORD,-950.00,2115.00\n" +
  "15/10/2026,COUNCIL TAX LEEDS,-146.00,1969.00\n" +
  "20/10/2026,TESCO STORES 2041,-169.00,1800.00\n" +
  "30/10/2026,CARD PAYMENT TO CREDIT CARD,-800.00,1000.00\n";

const cardOctober =
  "Card number:,**** 1234\nStatement:,October 2026\n" +
  "Date,Type,Details,Money out,Money in,Balance\n" +
  "28/10/2026,Purchase,AMAZON UK MARKETPLACE,61.20,,-301.69\n" +
  "15/10/2026,Payment,PAYMENT RECEIVED THANK YOU,,200.00,-240.49\n" +
  "09/10/2026,Purchase,TRAINLINE,42.10,,-440.49\n" +
  "02/10/2026,Purchase,WAITROSE LEEDS,18.39,,-398.39\n";

const lateNovember = statementPdf({
  title: "Example Bank plc  Classic account",
  period: "17 November 2026 to 30 November 2026",
  opening: "2,442.32",
  pages: [
    [
      { date: "17 Nov", what: "CARD BOOTS 1123", out: "12.76", balance: "2,429.56" },
      { date: "18 Nov", what: "DD VIRGIN MEDIA", out: "45.00", balance: "2,384.56" },
      { what: "CARD PRET A MANGER", out: "4.50", balance: "2,380.06" },
    ],
    [
      { what: "CARD SHELL GARAGE", out: "55.00", balance: "2,325.06" },
      { date: "24 Nov", what: "FPI REFUND AMAZON", in: "20.00", balance: "2,345.06" },
      { date: "28 Nov", what: "SO PUREGYM", out: "30.00", balance: "2,315.06" },
    ],
  ],
});

async function addAccountWithNoBalance(page, name, type) {
  await page.evaluate(() => (window.location.hash = "#/accounts?new=1"));
  const editor = dialogTitled(page, "Add an account");
  await editor.getByLabel("Name").fill(name);
  await editor.getByLabel("Type").selectOption(type);
  await expect(editor.getByLabel("Balance (£)")).toHaveValue("");
  await editor.getByRole("button", { name: "Add" }).click();
  await expect(editor).toBeHidden();
}

// Imports one statement into the account and answers the import's panel once it is added.
async function importStatement(page, account, name, mimeType, buffer) {
  await page.evaluate(() => (window.location.hash = "#/import"));
  // The page drawn for the new address, not the last import's.
  await expect(page.locator(".import-panel")).toBeEmpty();
  await page.locator(".card-box select").first().selectOption({ label: account });
  await page.getByLabel("Statement file").setInputFiles({ name, mimeType, buffer });
  await page.locator("#main").getByRole("button", { name: "Import", exact: true }).click();
  await expect(panel(page).locator("h2")).toHaveText(name);
  const chip = panel(page).locator(".main-head .chip");
  await expect(chip).not.toHaveText("Reading", { timeout: 30_000 });
  if ((await chip.textContent()) === "Needs its columns") {
    await panel(page).getByRole("button", { name: "Use these columns" }).click();
  }
  await expect(chip).toHaveText("Added");
  await expect(fact(page, "Account balance")).toHaveText(/^Matches the statement/);
}

test("a first month of statements in five layouts leaves every account matching its bank", async ({
  page,
}) => {
  test.setTimeout(120_000);
  const { origin } = service();
  await personalBudget(await devClient(origin));
  await openInBrowser(page, origin, "#/accounts");
  await addAccountWithNoBalance(page, "Current", "Current account");
  await addAccountWithNoBalance(page, "Card", "Credit card");

  const csv = (text) => Buffer.from(text);
  await importStatement(page, "Current", "october.csv", "text/csv", csv(october));
  await importStatement(
    page,
    "Current",
    "november.csv",
    "text/csv",
    serviceFixture("paid_out_paid_in.csv"),
  );
  await importStatement(page, "Current", "late-november.pdf", "application/pdf", lateNovember);
  await importStatement(page, "Card", "card-october.csv", "text/csv", csv(cardOctober));
  await importStatement(
    page,
    "Card",
    "card-november.ofx",
    "application/x-ofx",
    serviceFixture("cdata_closing.ofx"),
  );
  await page.screenshot({ path: test.info().outputPath("import.png"), fullPage: true });

  await page.evaluate(() => (window.location.hash = "#/accounts"));
  const rows = page.locator(".acct");
  await expect(rows).toHaveCount(2);
  await expect(rows.nth(0)).toContainText("£2,315.06");
  await expect(rows.nth(1)).toContainText("-£340.13");
  await expect(page.locator(".row.total")).toContainText("£1,974.93");

  // Nothing was read backwards: the salary is money in, the rent money out.
  await page.evaluate(() => (window.location.hash = "#/transactions"));
  await expect(page.getByText("+£2,650.00")).toHaveCount(2);
  await expect(page.getByText("−£2,650.00")).toHaveCount(0);
  await expect(page.getByText("−£950.00")).toHaveCount(2);

  await page.evaluate(() => (window.location.hash = "#/home"));
  await expect(page.locator(".view-title")).toBeVisible();
  await page.screenshot({ path: test.info().outputPath("home.png"), fullPage: true });
  await page.evaluate(() => (window.location.hash = "#/review"));
  await expect(page.locator(".view-title")).toHaveText("Review");
  await page.screenshot({ path: test.info().outputPath("review.png"), fullPage: true });
});
