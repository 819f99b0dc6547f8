// The import page: choose the account and drop or choose a statement file; the service reads it,
// and the page shows where each import stands (being read, waiting for its columns, waiting for
// a look, added) with what the user may do next, and the earlier imports.
import {
  accountName,
  accounts,
  budget,
  budgetApi,
  budgetPath,
  loadLists,
  upload,
} from "../../src/api.js";
import { clear, confirmBox, el, icon, toast, when } from "../../src/ui.js";
import {
  accountSelect,
  errorLine,
  field,
  money,
  moneySigned,
  pageHead,
  shortDate,
  simpleTable,
} from "../../src/format.js";
import { currentRoute, pollActivity, reload } from "../../src/frame.js";
import {
  addedToast,
  checkPassed,
  importKindLabel,
  importStatusChip,
  importStatusLabel,
  mappingRoles,
  transactionsFact,
  uploadPath,
} from "./import-text.js";
import { param } from "../shared/query-param.js";

export const IMPORT_POLL_MS = 8000;
const ACCEPT = ".csv,.txt,.ofx,.qfx,.qif,.pdf,text/csv,application/pdf";

// The one re-reading of an import that is still being read.
let importPollTimer = null;
// The account the last statement went to: the choice stays on it for the next one.
let lastAccountId = "";

function stopPolling() {
  clearTimeout(importPollTimer);
  importPollTimer = null;
}

// True while the user is still on this page of this budget: a late answer does nothing else.
function stillHere(budgetId) {
  return budget?.id === budgetId && currentRoute() === "import";
}

export async function importPage(container, query) {
  stopPolling();
  if (!accounts.length) {
    clear(
      container,
      pageHead("Import a statement"),
      el(
        "div",
        { class: "empty" },
        icon("bank", 40),
        el("p", null, "Add the account the statement is for first."),
        el("a", { class: "btn", href: "#/accounts?new=1" }, "Add an account"),
      ),
    );
    return;
  }
  const budgetId = budget.id;
  const { imports } = await budgetApi("GET", "/imports");

  const preset =
    param(query, "account") ||
    accounts.find((a) => a.id === lastAccountId)?.id ||
    accounts.find((a) => !a.archived)?.id ||
    "";
  const account = accountSelect(preset);
  const file = el("input", { type: "file", class: "input", accept: ACCEPT });
  const button = el("button", { type: "button", class: "btn" }, icon("upload", 18), "Import");
  const error = errorLine();

  async function send(chosen) {
    error.textContent = "";
    button.disabled = true;
    clear(button, icon("upload", 18), "Reading…");
    try {
      const accountId = account.value;
      const reply = await upload(budgetPath() + uploadPath(accountId, chosen.name), chosen);
      lastAccountId = accountId;
      if (!stillHere(budgetId)) return;
      if (reply.status === "done") toast(addedToast(reply.stats));
      pollActivity();
      window.location.hash = `#/import?id=${encodeURIComponent(reply.id)}`;
      reload();
    } catch (failure) {
      if (!stillHere(budgetId)) return;
      error.textContent = failure?.message || String(failure);
      button.disabled = false;
      clear(button, icon("upload", 18), "Import");
    }
  }

  button.addEventListener("click", () => {
    const chosen = file.files?.[0];
    if (!chosen) {
      error.textContent = "Choose a statement file first.";
      return;
    }
    send(chosen);
  });

  const drop = el(
    "div",
    { class: "drop" },
    icon("upload", 32),
    el("p", null, "Drop a statement file here, or choose one."),
    el(
      "p",
      { class: "small muted" },
      "CSV, OFX, QFX or QIF from online banking work best. PDF statements are read by the AI and checked against the statement's balances.",
    ),
  );
  drop.addEventListener("dragover", (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    // One statement at a time: further files in the same drop are left alone.
    const dropped = event.dataTransfer?.files?.[0];
    if (dropped) send(dropped);
  });

  const holder = el("div", { class: "import-panel" });
  clear(
    container,
    pageHead("Import a statement"),
    el(
      "section",
      { class: "card-box" },
      drop,
      el(
        "div",
        { class: "row-wrap" },
        field("Account", account),
        field("Statement file", file),
        button,
      ),
      error,
      el(
        "p",
        { class: "small muted" },
        "Transactions already in your budget are skipped, so overlapping statements are fine. Tarvel Budget never connects to your bank.",
      ),
    ),
    holder,
    el(
      "section",
      { class: "card-box" },
      el("h2", null, "Earlier imports"),
      imports.length
        ? el("ul", { class: "plain import-list" }, imports.map(importRow))
        : el("p", { class: "muted" }, "None yet."),
    ),
  );

  const id = param(query, "id");
  if (id) await importDetail(holder, id);
}

function importRow(item) {
  return el(
    "li",
    { class: "row" },
    el(
      "a",
      { class: "grow", href: `#/import?id=${encodeURIComponent(item.id)}` },
      item.filename,
      el(
        "span",
        { class: "small muted" },
        ` · ${accountName(item.account_id)} · ${importKindLabel(item.kind)} · ${when(item.created_at)}`,
      ),
    ),
    el("span", { class: importStatusChip(item.status) }, importStatusLabel(item.status)),
    item.status === "done" &&
      el("span", { class: "small muted" }, `${item.stats?.added ?? 0} added`),
  );
}

// Fills the holder with one import's panel, by its state.
export async function importDetail(holder, importId) {
  const budgetId = budget.id;
  const { import: item } = await budgetApi("GET", `/imports/${encodeURIComponent(importId)}`);
  const path = `/imports/${encodeURIComponent(item.id)}`;
  const head = el(
    "div",
    { class: "main-head" },
    el("h2", { class: "grow" }, item.filename),
    el("span", { class: "chip" }, importStatusLabel(item.status)),
  );
  const leave = () => {
    if (stillHere(budgetId)) window.location.hash = "#/import";
  };
  const discard = async () => {
    await budgetApi("POST", `${path}/discard`);
    leave();
  };
  // A CSV file read with columns remembered from before, or not added, can have them chosen
  // again.
  const columnsButton =
    item.columns_can_reopen &&
    el(
      "button",
      {
        type: "button",
        class: "btn ghost",
        onclick: async () => {
          await budgetApi("POST", `${path}/columns`);
          if (stillHere(budgetId)) reload();
        },
      },
      "Choose the columns",
    );

  if (item.status === "reading") {
    clear(
      holder,
      el(
        "section",
        { class: "card-box" },
        head,
        el(
          "p",
          { class: "row" },
          icon("sparkle", 16),
          el("span", null, item.message || "Reading…"),
        ),
        el("p", { class: "small muted" }, "You can leave this page; it carries on."),
      ),
    );
    stopPolling();
    importPollTimer = setTimeout(() => {
      importPollTimer = null;
      if (window.location.hash.includes(importId)) reload();
    }, IMPORT_POLL_MS);
    return;
  }

  if (item.status === "mapping") {
    clear(holder, mappingForm(item, head));
    return;
  }

  if (item.status === "check") {
    const error = errorLine();
    const statement = item.statement;
    const known = statement && (statement.opening != null || statement.closing != null);
    const balance = (pence) => (pence == null ? "?" : money(pence));
    const accept = async () => {
      try {
        const reply = await budgetApi("POST", `${path}/accept`);
        if (!stillHere(budgetId)) return;
        toast(addedToast({ added: reply.stats?.added }, false));
        pollActivity();
        reload();
      } catch (failure) {
        if (stillHere(budgetId)) error.textContent = failure?.message || String(failure);
      }
    };
    clear(
      holder,
      el(
        "section",
        { class: "card-box" },
        head,
        el("div", { class: "banner" }, icon("alert"), el("span", null, item.message)),
        known &&
          el(
            "p",
            { class: "small muted" },
            `Statement says: opening ${balance(statement.opening)}, closing ${balance(statement.closing)}.`,
          ),
        statementRowsTable(item.rows),
        error,
        el(
          "div",
          { class: "row-end" },
          columnsButton,
          el("button", { type: "button", class: "btn ghost", onclick: discard }, "Throw it away"),
          el("button", { type: "button", class: "btn", onclick: accept }, "Add them anyway"),
        ),
      ),
    );
    return;
  }

  if (item.status === "done") {
    const stats = item.stats ?? {};
    const check = stats.check ?? {};
    const facts = el(
      "dl",
      { class: "facts" },
      el("dt", null, "Transactions"),
      el("dd", null, transactionsFact(stats)),
    );
    if (stats.from) {
      facts.append(
        el("dt", null, "Dates"),
        el("dd", null, `${shortDate(stats.from)} to ${shortDate(stats.to)}`),
      );
    }
    // A statement with no balances had nothing checked: that is said plainly, not as a success.
    const passed = checkPassed(check);
    facts.append(
      el("dt", null, "Statement check"),
      el(
        "dd",
        { class: passed ? "good" : "" },
        passed && icon("check", 14),
        passed ? " " : "",
        check.message || "–",
      ),
    );
    const acct = stats.account;
    if (acct) {
      facts.append(
        el("dt", null, "Account balance"),
        acct.ok
          ? el(
              "dd",
              { class: "good" },
              `Matches the statement (${money(acct.statement)} on ${shortDate(acct.date)})`,
            )
          : el(
              "dd",
              { class: "bad" },
              `Tarvel Budget says ${money(acct.ours)}, the statement ${money(acct.statement)} (${moneySigned(acct.difference)} unaccounted for — see Review)`,
            ),
      );
    }
    if (stats.started_account) {
      facts.append(
        el("dt", null, "Account start"),
        el("dd", null, `Moved to ${shortDate(stats.started_account)}, from this statement`),
      );
    }
    const undo = async () => {
      const sure = await confirmBox(
        `Undo this import? The ${stats.added ?? 0} transactions it added are removed, with anything the AI did to them.`,
        "Undo import",
        true,
      );
      if (!sure) return;
      const reply = await budgetApi("POST", `${path}/undo`);
      if (!stillHere(budgetId)) return;
      toast(`${reply.removed} removed.`);
      await loadLists();
      if (stillHere(budgetId)) reload();
    };
    clear(
      holder,
      el(
        "section",
        { class: "card-box" },
        head,
        facts,
        el(
          "div",
          { class: "row-end" },
          el("button", { type: "button", class: "btn ghost", onclick: undo }, "Undo import"),
          el(
            "a",
            { class: "btn", href: `#/transactions?import=${encodeURIComponent(item.id)}` },
            "See the transactions",
          ),
        ),
      ),
    );
    return;
  }

  clear(
    holder,
    el(
      "section",
      { class: "card-box" },
      head,
      el("p", null, item.message || ""),
      columnsButton && el("div", { class: "row-end" }, columnsButton),
    ),
  );
}

// The statement's rows as read, or nothing when there are none.
export function statementRowsTable(rows) {
  if (!rows?.length) return null;
  return simpleTable(
    { class: "table-wrap short", tabindex: "0", role: "region", "aria-label": "Statement rows" },
    [
      el("th", null, "Date"),
      el("th", null, "Description"),
      el("th", { class: "num" }, "Amount"),
      el("th", { class: "num" }, "Balance"),
    ],
    rows.map((row) =>
      el(
        "tr",
        null,
        el("td", null, row.date),
        el("td", null, row.payee || row.description),
        el("td", { class: "num" }, moneySigned(row.amount)),
        el("td", { class: "num" }, row.balance == null ? "" : money(row.balance)),
      ),
    ),
  );
}

// The form that says which column of a CSV file holds what.
export function mappingForm(item, head) {
  const budgetId = budget.id;
  const path = `/imports/${encodeURIComponent(item.id)}`;
  const header = item.header ?? [];
  const suggested = item.mapping?.suggested ?? {};
  const columnName = (heading, i) => heading || `Column ${i + 1}`;
  const choices = {};
  const fields = {};
  for (const { key, label, none } of mappingRoles) {
    choices[key] = el(
      "select",
      { class: "input" },
      el("option", { value: "" }, none),
      header.map((heading, i) =>
        el("option", { value: String(i), selected: suggested[key] === i }, columnName(heading, i)),
      ),
    );
    fields[key] = field(label, choices[key]);
  }
  const format = suggested.date_format || "DMY";
  const dateFormat = el(
    "select",
    { class: "input" },
    [
      ["DMY", "Day/month/year (UK)"],
      ["MDY", "Month/day/year (US)"],
      ["YMD", "Year-month-day"],
    ].map(([value, text]) => el("option", { value, selected: value === format }, text)),
  );
  const invert = el("input", { type: "checkbox", checked: suggested.invert === true });
  const error = errorLine();

  const use = async () => {
    const mapping = { date_format: dateFormat.value, invert: invert.checked };
    for (const { key } of mappingRoles) {
      mapping[key] = choices[key].value === "" ? null : Number(choices[key].value);
    }
    try {
      const reply = await budgetApi("POST", `${path}/mapping`, { mapping });
      if (!stillHere(budgetId)) return;
      if (reply.status === "done") {
        toast(`${reply.stats?.added ?? 0} added. This layout is remembered for next time.`);
      }
      pollActivity();
      reload();
    } catch (failure) {
      if (stillHere(budgetId)) error.textContent = failure?.message || String(failure);
    }
  };
  const cancel = async () => {
    await budgetApi("POST", `${path}/discard`);
    if (stillHere(budgetId)) window.location.hash = "#/import";
  };

  const percent = Math.round((Number(item.mapping?.confidence) || 0) * 100);
  return el(
    "section",
    { class: "card-box" },
    head,
    el("p", null, item.message || ""),
    item.mapping?.by === "ai" &&
      el(
        "p",
        { class: "small muted" },
        icon("sparkle", 14),
        ` The AI suggested these (${percent}% sure). Check them against the sample.`,
      ),
    simpleTable(
      { tabindex: "0", role: "region", "aria-label": "The file's first rows" },
      header.map((h, i) => el("th", null, columnName(h, i))),
      (item.sample ?? []).map((row) =>
        el(
          "tr",
          null,
          header.map((_, i) => el("td", null, row[i] ?? "")),
        ),
      ),
    ),
    el(
      "div",
      { class: "map-grid" },
      fields.date,
      field("Date format", dateFormat),
      fields.payee,
      fields.description,
      fields.amount,
      fields.debit,
      fields.credit,
      fields.balance,
    ),
    el(
      "label",
      { class: "check" },
      invert,
      el("span", null, "Money out is shown as a positive amount (common for credit cards)"),
    ),
    error,
    el(
      "div",
      { class: "row-end" },
      el("button", { type: "button", class: "btn ghost", onclick: cancel }, "Cancel"),
      el("button", { type: "button", class: "btn", onclick: use }, "Use these columns"),
    ),
  );
}
