// One person's first hour with the app, written once and run in both hosts: the real shell through
// WebDriver and Chromium through Playwright. Each host gives a small `ui` with the same verbs
// (click, fill, check, see, file, value, shot) that finds controls the way a person does:
// buttons and links by their name, fields by their label.
import { writeFileSync } from "node:fs";
import path from "node:path";

// Runs in the page: the visible control a person would mean by `name`. `kind` is "action" (a
// button, link or menu item, by its accessible name) or "field" (a form control, by its label).
// `scope` narrows the search to the open dialog, the open menu or a section with that heading.
export const FINDER = `(kind, name, scope) => {
  const text = (node) => (node.getAttribute("aria-label") || node.textContent || "").replace(/\\s+/g, " ").trim();
  const shown = (node) => node.getClientRects().length > 0 && getComputedStyle(node).visibility !== "hidden";
  let root = document;
  if (scope === "dialog") root = [...document.querySelectorAll("dialog[open]")].pop() || null;
  else if (scope === "menu") root = document.querySelector("[role=menu]");
  else if (scope) {
    const heading = [...document.querySelectorAll("h1,h2,h3")].find((h) => text(h).startsWith(scope));
    root = heading ? heading.closest("section") || heading.parentElement : null;
  }
  if (!root) return null;
  if (kind === "action") {
    // A button before a link of the same name: "Import" is both a page and the page's action.
    const named = [...root.querySelectorAll("button, a[href], [role=menuitem], [role=tab]")]
      .filter((node) => shown(node) && text(node) === name);
    return named.find((node) => node.tagName === "BUTTON") || named[0] || null;
  }
  for (const node of root.querySelectorAll("[aria-label]")) {
    if (/^(INPUT|SELECT|TEXTAREA)$/.test(node.tagName) && node.getAttribute("aria-label") === name && shown(node)) return node;
  }
  for (const label of root.querySelectorAll("label")) {
    const own = label.querySelector(":scope > span");
    const said = (own ? own.textContent : label.textContent).replace(/\\s+/g, " ").trim();
    if (said === name && label.control && shown(label.control)) return label.control;
  }
  return null;
}`;

const day = 86_400_000;
const iso = (time) => new Date(time).toISOString().slice(0, 10);
const pounds = (pence) => (pence / 100).toFixed(2);

// A bank statement of the last four months, dated from today so that the plan, the review and
// the forecast always have recent history: pay, rent, bills and subscriptions that recur, food
// shops, and one local café the AI has never heard of.
export function writeStatement(folder, today = new Date()) {
  const start =
    Date.UTC(today.getUTCFullYear(), today.getUTCMonth(), today.getUTCDate()) - 118 * day;
  const rows = [];
  const add = (offset, text, pence) => {
    const time = start + offset * day;
    if (time <= start + 118 * day) rows.push([time, text, pence]);
  };
  for (let month = 0; month < 4; month++) {
    const first = month * 30;
    add(first + 1, "SALARY ACME LTD", 245000);
    add(first + 2, "DIRECT DEBIT OCTOPUS ENERGY", -8500);
    add(first + 3, "NETFLIX.COM", -1099);
    add(first + 5, "DIRECT DEBIT THAMES WATER", -3800);
    add(first + 8, "CARD PAYMENT TO SPOTIFY", -1199);
    for (let week = 0; week < 4; week++) {
      add(first + 4 + week * 7, "CARD PAYMENT TO TESCO STORES", -(3150 + week * 430 + month * 115));
    }
    add(first + 12, "CARD PAYMENT TO PRET A MANGER", -(450 + month * 35));
    add(first + 17, "CARD PAYMENT TO SHELL FUEL", -(4100 + month * 240));
    add(first + 21, "CARD PAYMENT TO THE LARK CAFE WHITBY", -(1380 + month * 90));
  }
  rows.sort((a, b) => a[0] - b[0]);
  const lines = ["Date,Description,Amount"];
  for (const [time, text, pence] of rows) {
    const [y, m, d] = iso(time).split("-");
    lines.push(`${d}/${m}/${y},${text},${pounds(pence)}`);
  }
  const file = path.join(folder, "statement.csv");
  writeFileSync(file, `${lines.join("\n")}\n`);
  return { file, count: rows.length, opening: iso(start - day) };
}

// The steps after sign-in, up to the export.
export async function firstHour(ui, { statement }) {
  // Terms, then the two set-up choices.
  await ui.see("Before you start");
  await ui.shot("terms");
  await ui.check("I accept the Tarvel Budget terms for this budget.");
  await ui.click("Continue");
  await ui.see("Set up your budget");
  await ui.click("Create my budget");

  // Set-up ends on a new account.
  await ui.fill("Name", "Everyday", "dialog");
  await ui.fill("Bank", "Nationwide", "dialog");
  await ui.fill("Balance on", statement.opening, "dialog");
  await ui.fill("Balance (£)", "1200", "dialog");
  await ui.shot("account");
  await ui.click("Add", "dialog");
  await ui.see("Everyday");

  // The statement, with its columns chosen once.
  await ui.go("#/import");
  await ui.see("Import a statement");
  await ui.file("Statement file", statement.file);
  await ui.click("Import");
  await ui.click("Use these columns");
  await ui.see(`${statement.count} added. This layout is remembered for next time.`);
  await ui.shot("import");

  // The AI sorts the new transactions; what it was unsure of waits in Review.
  await ui.aiSettled();
  await ui.go("#/review");
  await ui.see("Categories to check");
  await ui.shot("review");
  // A first choice may offer the rule it teaches, so each answered section is counted alone.
  const inSection = async (title) => {
    const heading = (await ui.texts(".card-box h2")).find((h) => h.startsWith(title));
    return Number(heading?.match(/\((\d+)\)/)?.[1] ?? 0);
  };
  const payments = await inSection("New regular payments");
  const checks = await inSection("Categories to check");
  await ui.click("OK", "Categories to check");
  await ui.waitFor(
    async () => (await inSection("Categories to check")) === checks - 1,
    "the category answered to leave Review",
  );
  await ui.click("Yes", "New regular payments");
  await ui.waitFor(
    async () => (await inSection("New regular payments")) === payments - 1,
    "the regular payment answered to leave Review",
  );

  // A budget for the food shop this month.
  await ui.go("#/budget");
  await ui.fill("Budget for Groceries", "320");
  await ui.press("Tab");
  await ui.waitFor(
    async () => (await ui.value("Budget for Groceries")) === "320.00",
    "the groceries budget to be saved",
  );
  await ui.shot("budget");

  // A planned payment the bank statement doesn't know yet.
  await ui.go("#/plan");
  await ui.click("Add");
  await ui.fill("Name", "Council tax", "dialog");
  await ui.fill("Amount (£)", "142", "dialog");
  await ui.click("Save", "dialog");
  await ui.see("Council tax");
  await ui.shot("plan");

  // Where the balance is heading.
  await ui.go("#/forecast");
  await ui.see("Forecast");
  await ui.shot("forecast");

  await ui.go("#/home");
  await ui.shot("home");
  await ui.go("#/transactions");
  await ui.see("CARD PAYMENT TO TESCO STORES");
  await ui.shot("transactions");
}
