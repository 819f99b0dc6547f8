// The import page against the real service: uploading by the file chooser and by dropping, each
// state's panel with its actions, the re-reading while a statement is read, the earlier imports
// and the toasts.
import { readFileSync } from "node:fs";
import { test } from "@playwright/test";
import {
  addAccount,
  devClient,
  expect,
  expectAccessible,
  openInBrowser,
  personalBudget,
  withService,
} from "./pages-support.js";
import { startService } from "../support/service.js";

const service = withService(test);
const fixture = (name) => new URL(`../fixtures/${name}`, import.meta.url).pathname;

async function ready(origin, fields = {}) {
  const budget = await personalBudget(await devClient(origin));
  const account = await addAccount(budget, {
    name: "Everyday",
    opening_pence: 100000,
    opening_date: "2025-01-01",
    ...fields,
  });
  return { budget, account };
}

// The uploads the page sends: the address's query and the file's bytes' length.
function recordUploads(page) {
  const uploads = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (req.method() === "POST" && /\/imports$/.test(url.pathname)) {
      uploads.push({
        account: url.searchParams.get("account"),
        name: url.searchParams.get("name"),
      });
    }
  });
  return uploads;
}

// Drops files (name and text) on the drop zone as a person dragging them from a folder would.
async function dropFiles(page, files) {
  const transfer = await page.evaluateHandle((list) => {
    const dt = new DataTransfer();
    for (const { name, text } of list) dt.items.add(new File([text], name, { type: "text/csv" }));
    return dt;
  }, files);
  const zone = page.locator(".drop");
  await zone.dispatchEvent("dragover", { dataTransfer: transfer });
  await expect(zone).toHaveClass(/over/);
  await zone.dispatchEvent("drop", { dataTransfer: transfer });
  await expect(zone).not.toHaveClass(/over/);
}

const panel = (page) => page.locator(".import-panel .card-box");
const facts = (page) => panel(page).locator(".facts");
function fact(page, term) {
  return facts(page).locator("dt", { hasText: term }).locator("xpath=following-sibling::dd[1]");
}

test("a new CSV layout: columns chosen from the sample, added, remembered, then undone", async ({
  page,
}) => {
  const { origin } = service();
  const { account } = await ready(origin);
  const uploads = recordUploads(page);
  await openInBrowser(page, origin, "#/import");
  await expect(page.getByRole("heading", { name: "Import a statement" })).toBeVisible();
  await expect(page.getByText("None yet.")).toBeVisible();

  await page.getByRole("button", { name: "Import", exact: true }).click();
  await expect(page.locator(".card-box [role=alert]").first()).toHaveText(
    "Choose a statement file first.",
  );

  await page.getByLabel("Statement file").setInputFiles(fixture("march.csv"));
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await expect(panel(page).locator(".main-head")).toHaveText(/march\.csv\s*Needs its columns/);
  expect(uploads).toEqual([{ account: account.id, name: "march.csv" }]);
  expect(new URL(page.url()).hash).toMatch(/^#\/import\?id=/);
  const sample = panel(page).locator("table");
  await expect(sample.locator("th")).toHaveText(["Date", "Description", "Amount", "Balance"]);
  await expect(sample.locator("tbody tr")).toHaveCount(4);
  await expect(sample.locator("tbody tr").first()).toContainText("CARD PAYMENT TO TESCO STORES");
  const grid = panel(page).locator(".map-grid label");
  await expect(grid.locator("> span")).toHaveText([
    "Date",
    "Date format",
    "Payee / name",
    "Description / reference",
    "Amount (one column, signed)",
    "Money out",
    "Money in",
    "Balance",
  ]);
  // The suggestion: dates in column 1, the signed amount in 3, the running balance in 4.
  const chosen = await grid.locator("select").evaluateAll((all) => all.map((s) => s.value));
  expect(chosen).toEqual(["0", "DMY", "", "1", "2", "", "", "3"]);
  await expect(grid.first().locator("option").first()).toHaveText("Choose…");
  await expect(grid.nth(2).locator("option").first()).toHaveText("None");
  await expect(panel(page).getByRole("checkbox")).not.toBeChecked();
  await expect(panel(page).getByText("The AI suggested")).toHaveCount(0);
  await expect(page.locator(".import-list li")).toContainText(["Needs its columns"]);
  await expectAccessible(page, () => expect(sample).toBeVisible(), "#main .page");

  await panel(page).getByRole("button", { name: "Use these columns" }).click();
  await expect(page.locator(".toast")).toHaveText([
    "4 added. This layout is remembered for next time.",
  ]);
  await expect(panel(page).locator(".main-head")).toHaveText(/march\.csv\s*Added/);
  await expect(fact(page, "Transactions")).toHaveText(
    "4 in the file: 4 added, 0 already in your budget",
  );
  await expect(fact(page, "Dates")).toHaveText("1 Mar to 13 Mar");
  await expect(fact(page, "Statement check")).toHaveText(
    "The rows add up to the statement's balances.",
  );
  await expect(fact(page, "Statement check")).toHaveClass(/good/);
  await expect(fact(page, "Account balance")).toHaveText(
    "Matches the statement (£2,398.20 on 13 Mar)",
  );
  await expect(facts(page).locator("dt")).toHaveText([
    "Transactions",
    "Dates",
    "Statement check",
    "Account balance",
  ]);
  const first = new URL(page.url()).hash;
  await expect(panel(page).getByRole("link", { name: "See the transactions" })).toHaveAttribute(
    "href",
    `#/transactions?import=${first.split("id=")[1]}`,
  );
  const row = page.locator(".import-list li").first();
  await expect(row).toContainText("march.csv · Everyday · CSV · Today, ");
  await expect(row.locator(".chip")).toHaveText("Added");
  await expect(row.locator(".chip")).toHaveClass(/good-chip/);
  await expect(row).toContainText("4 added");
  await expectAccessible(page, () => expect(facts(page)).toBeVisible());

  // The same statement dropped again: read at once with the remembered columns, nothing new.
  await dropFiles(page, [
    { name: "march again.csv", text: readFileSync(fixture("march.csv"), "utf8") },
  ]);
  await expect(page.locator(".toast").last()).toHaveText(
    "0 added, 4 already there. The AI is sorting them now.",
  );
  await expect(panel(page).locator("h2")).toHaveText("march again.csv");
  await expect(fact(page, "Transactions")).toHaveText(
    "4 in the file: 0 added, 4 already in your budget",
  );
  await expect(page.locator(".import-list li")).toHaveCount(2);
  await expect(page.locator(".import-list li").first()).toContainText("march again.csv");

  // Undo the first import from its own address.
  await page.evaluate((hash) => (window.location.hash = hash), first);
  await expect(panel(page).locator("h2")).toHaveText("march.csv");
  await panel(page).getByRole("button", { name: "Undo import" }).click();
  const confirm = page.locator("dialog.dlg[open]");
  await expect(confirm).toContainText(
    "Undo this import? The 4 transactions it added are removed, with anything the AI did to them.",
  );
  await confirm.getByRole("button", { name: "Undo import" }).click();
  // The later import found the same 4 already there and relies on them: they stay.
  await expect(page.locator(".toast").last()).toHaveText("0 removed.");
  await expect(panel(page).locator(".main-head .chip")).toHaveText("Undone");
  await expect(panel(page).locator("p")).toHaveText(
    "Undone: 0 transactions removed. 4 stay, as a later import found them already in your budget.",
  );
});

test("a drop of three files uploads the first only", async ({ page }) => {
  const { origin } = service();
  const { account } = await ready(origin);
  const uploads = recordUploads(page);
  await openInBrowser(page, origin, `#/import?account=${account.id}`);
  const text = readFileSync(fixture("march.csv"), "utf8");
  await dropFiles(page, [
    { name: "one.csv", text },
    { name: "two.csv", text },
    { name: "three.csv", text },
  ]);
  await expect(panel(page).locator("h2")).toHaveText("one.csv");
  await expect(page.locator(".import-list li")).toHaveCount(1);
  expect(uploads).toEqual([{ account: account.id, name: "one.csv" }]);
});

test("rows that disagree with the balances wait for a look: added anyway, or thrown away", async ({
  page,
}) => {
  const { origin } = service();
  await ready(origin);
  await openInBrowser(page, origin, "#/import");
  await page.getByLabel("Statement file").setInputFiles(fixture("bad-balance.csv"));
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await panel(page).getByRole("button", { name: "Use these columns" }).click();

  await expect(panel(page).locator(".main-head")).toHaveText(/bad-balance\.csv\s*Needs a look/);
  await expect(panel(page).locator(".banner")).toHaveText(
    "From row 3 (3 Mar, C) on, the statement's running balance is £5.00 more than its rows add up to. Look at the rows before adding them.",
  );
  await expect(panel(page).getByText("Statement says:")).toHaveText(
    "Statement says: opening £100.00, closing £75.00.",
  );
  const rows = panel(page).locator("tbody tr");
  await expect(rows).toHaveCount(3);
  await expect(rows.nth(2).locator("td")).toHaveText(["2025-03-03", "C", "−£10.00", "£75.00"]);
  await expect(page.locator(".toast")).toHaveCount(0);
  await expectAccessible(page, () => expect(rows.first()).toBeVisible());

  await panel(page).getByRole("button", { name: "Add them anyway" }).click();
  await expect(page.locator(".toast")).toHaveText(["3 added. The AI is sorting them now."]);
  await expect(fact(page, "Transactions")).toHaveText(
    "3 in the file: 3 added, 0 already in your budget",
  );
  await expect(fact(page, "Statement check")).not.toHaveClass(/good/);
  await expect(fact(page, "Statement check")).toContainText("row 3");

  // The same file again waits for a look again (its rows are all there): thrown away.
  await page.getByLabel("Statement file").setInputFiles(fixture("bad-balance.csv"));
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await expect(panel(page).locator(".main-head .chip")).toHaveText("Needs a look");
  await panel(page).getByRole("button", { name: "Throw it away" }).click();
  await expect(page).toHaveURL(/#\/import$/);
  await expect(page.locator(".import-list li").first().locator(".chip")).toHaveText("Thrown away");
  await expect(page.locator(".import-panel")).toBeEmpty();
});

test("a file that can't be read shows why; with no accounts the page asks for one", async ({
  page,
}) => {
  const { origin } = service();
  const budget = await personalBudget(await devClient(origin));
  await openInBrowser(page, origin, "#/import");
  await expect(page.locator(".main .empty")).toContainText(
    "Add the account the statement is for first.",
  );
  await expect(page.getByRole("link", { name: "Add an account" })).toHaveAttribute(
    "href",
    "#/accounts?new=1",
  );

  await addAccount(budget, { name: "Card", kind: "credit" });
  await page.reload();
  await page.getByLabel("Statement file").setInputFiles({
    name: "photo.csv",
    mimeType: "text/csv",
    buffer: Buffer.from(Array.from({ length: 4096 }, (_, i) => (i * 7) % 256)),
  });
  await page.getByRole("button", { name: "Import", exact: true }).click();
  await expect(panel(page).locator(".main-head .chip")).toHaveText("Failed");
  await expect(panel(page).locator("p")).toHaveText(
    "This file holds binary data, not the text of a CSV statement. Is it the right file?",
  );
  await expect(page.locator(".import-list li .chip")).toHaveText(["Failed"]);
  await expect(page.locator(".toast")).toHaveCount(0);
});

test.describe("a PDF statement", () => {
  // A slow reader, so that the page is seen while the statement is being read.
  let slow;
  test.beforeEach(async () => {
    process.env.TARVEL_IMPORT_PAGE_DELAY_MS = "2500";
    try {
      slow = await startService();
    } finally {
      delete process.env.TARVEL_IMPORT_PAGE_DELAY_MS;
    }
  });
  test.afterEach(async () => slow?.stop());

  test("is shown being read, looked at again every 8 seconds, then added", async ({ page }) => {
    test.setTimeout(90_000);
    const { origin } = slow;
    await ready(origin);
    let looks = 0;
    page.on("request", (req) => {
      if (/\/imports\/[^/]+$/.test(new URL(req.url()).pathname)) looks += 1;
    });
    await openInBrowser(page, origin, "#/import");
    await page.getByLabel("Statement file").setInputFiles(fixture("statement.pdf"));
    await page.getByRole("button", { name: "Import", exact: true }).click();
    await expect(panel(page).locator(".main-head")).toHaveText(/statement\.pdf\s*Reading/);
    await expect(panel(page)).toContainText(/Reading page [12] of 2…|Waiting to be read…/);
    await expect(panel(page)).toContainText("You can leave this page; it carries on.");
    await expect(page.locator(".toast")).toHaveCount(0);
    await expectAccessible(page, () => expect(panel(page)).toBeVisible());

    // Nobody touches the page: it looks again by itself until the statement is added.
    await expect(panel(page).locator(".main-head .chip")).toHaveText("Added", { timeout: 60_000 });
    expect(looks).toBeGreaterThanOrEqual(2);
    await expect(fact(page, "Transactions")).toHaveText(
      "4 in the file: 4 added, 0 already in your budget",
    );
    await expect(fact(page, "Account balance")).toHaveText(
      "Matches the statement (£1,485.20 on 10 Mar)",
    );
    await expect(page.locator(".import-list li").first()).toContainText(
      "statement.pdf · Everyday · PDF",
    );
  });
});
