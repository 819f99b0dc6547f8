// The transactions page: the budget's transactions under date headings, two hundred at a time,
// with a search box and filters, adding by hand and the CSV export.
import { accounts, api, ApiError, budget, budgetApi, budgetPath, saveFile } from "../../src/api.js";
import { clear, dialog, el, icon, toast } from "../../src/ui.js";
import {
  accountSelect,
  categorySelect,
  dateLabel,
  errorLine,
  field,
  moneyInput,
  moneySigned,
  pageHead,
  readMoney,
} from "../../src/format.js";
import { LONG_DATE } from "./transaction-dialog.js";
import { transactionRow } from "./transaction-row.js";
import {
  countText,
  filtersFromQuery,
  hasFilter,
  listQuery,
  signedAmount,
} from "./transaction-query.js";

export { transactionDialog } from "./transaction-dialog.js";
export { transactionRow } from "./transaction-row.js";
export { changeStatusLabel } from "./change-status.js";

const SEARCH_PAUSE_MS = 300;

export async function transactionsPage(container, query) {
  const filters = filtersFromQuery(query);
  let listed = 0;
  let lastDate = null;
  let searchTimer = null;
  // Loads run side by side. Each fresh load starts a new list; only the answer to the latest
  // one may fill it, and the list on screen grows only while no fresh one is on its way.
  let generation = 0;
  let shown = 0;

  const summary = el("p", { class: "muted small" });
  const list = el("div", { class: "tx-list" });

  const load = async (fresh) => {
    // "Show more" rests while any load is on its way: the next page of this list, or a new
    // list that will bring its own.
    const more = list.querySelector(".load-more");
    if (fresh) generation += 1;
    else if (shown !== generation || !more || more.disabled) return;
    if (more) more.disabled = true;
    const mine = generation;
    const offset = fresh ? 0 : listed;
    let answer;
    try {
      answer = await budgetApi("GET", `/transactions?${listQuery(filters, offset)}`);
    } catch (error) {
      if (!fresh && mine === generation) more.disabled = false;
      throw error;
    }
    if (mine !== generation) return;
    if (fresh) {
      clear(list);
      lastDate = null;
      listed = 0;
      shown = mine;
    }
    summary.textContent = `${countText(answer.total)} · ${moneySigned(answer.sum)} in total`;
    for (const tx of answer.transactions) {
      if (tx.date !== lastDate) {
        list.append(
          el("h3", { class: "date-head", "data-date": tx.date }, dateLabel(tx.date, LONG_DATE)),
        );
        lastDate = tx.date;
      }
      list.append(transactionRow(tx, reloadList));
    }
    listed += answer.transactions.length;
    list.querySelector(".load-more")?.remove();
    if (listed < answer.total) list.append(showMore());
    if (answer.total === 0) {
      list.append(
        el(
          "div",
          { class: "empty" },
          icon("list2", 40),
          el(
            "p",
            {},
            hasFilter(filters)
              ? "Nothing matches."
              : "No transactions yet. Import a statement or add one.",
          ),
          el("a", { class: "btn", href: "#/import" }, "Import a statement"),
        ),
      );
    }
  };
  const showMore = () =>
    el(
      "button",
      { type: "button", class: "btn ghost load-more", onclick: () => load(false) },
      "Show more",
    );
  const reloadList = () => load(true);
  const setFilter = (key, value) => {
    filters[key] = value;
    load(true);
  };

  const search = el("input", {
    type: "search",
    class: "input",
    placeholder: "Search payee, description or amount",
    "aria-label": "Search",
    value: filters.q,
    oninput: () => {
      clearTimeout(searchTimer);
      searchTimer = setTimeout(() => setFilter("q", search.value.trim()), SEARCH_PAUSE_MS);
    },
  });
  const account = accountSelect(filters.account, { none: "All accounts" });
  account.setAttribute("aria-label", "Account");
  account.addEventListener("change", () => setFilter("account", account.value));
  const category = categoryFilter(filters.category);
  category.addEventListener("change", () => setFilter("category", category.value));
  // A date box under its visible label. While empty it reads "Any date": some engines
  // (WebKit) otherwise fill an empty box with today's date in grey, which looks like a filter.
  const dateBox = (key, label) => {
    const box = el("input", {
      type: "date",
      class: filters[key] ? "input" : "input blank",
      "aria-label": label,
      value: filters[key],
      oninput: () => box.classList.toggle("blank", !box.value),
      onchange: () => {
        box.classList.toggle("blank", !box.value);
        setFilter(key, box.value);
      },
    });
    return el(
      "label",
      { class: "date-filter" },
      el("span", { class: "date-filter-label" }, label),
      el("span", { class: "date-box" }, box),
    );
  };

  clear(
    container,
    pageHead(
      "Transactions",
      el(
        "button",
        { type: "button", class: "btn ghost", onclick: () => exportTransactions() },
        icon("download", 18),
        "Export",
      ),
      el(
        "button",
        { type: "button", class: "btn", onclick: () => addTransactionDialog(reloadList) },
        icon("plus", 18),
        "Add",
      ),
    ),
    el(
      "div",
      { class: "filters" },
      search,
      account,
      category,
      el("div", { class: "date-range" }, dateBox("from", "From"), dateBox("to", "To")),
      (filters.import || filters.planned) &&
        el("a", { class: "chip", href: "#/transactions" }, "Clear filter", icon("close", 12)),
    ),
    summary,
    list,
  );

  await load(true);
}

// The category filter: "All categories", "Uncategorised", "Transfers", then the groups with
// archived categories included.
function categoryFilter(selected) {
  const select = categorySelect(selected, { none: "All categories", withArchived: true });
  select.setAttribute("aria-label", "Category");
  const all = select.options[0];
  all.after(
    el("option", { value: "none" }, "Uncategorised"),
    el("option", { value: "transfers" }, "Transfers"),
  );
  select.value = selected;
  if (select.selectedIndex < 0) select.value = "";
  return select;
}

export function addTransactionDialog(onAdded) {
  if (!accounts.length) {
    toast("Add an account first.");
    location.hash = "#/accounts?new=1";
    return null;
  }
  const account = accountSelect(accounts[0].id);
  const date = el("input", { class: "input", type: "date", value: budget.today });
  const direction = el(
    "select",
    { class: "input" },
    el("option", { value: "out", selected: true }, "Money out"),
    el("option", { value: "in" }, "Money in"),
  );
  const amount = moneyInput();
  const payee = el("input", { class: "input", placeholder: "Who was paid, or who paid you" });
  const category = categorySelect("", { none: "No category" });
  const memo = el("input", { class: "input", placeholder: "Optional" });
  const error = errorLine();

  const add = async () => {
    let pence;
    try {
      pence = readMoney(amount, "Amount", { required: true });
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    try {
      await budgetApi("POST", "/transactions", {
        account_id: account.value,
        date: date.value,
        amount: signedAmount(pence, direction.value),
        payee: payee.value,
        category_id: category.value || null,
        memo: memo.value,
      });
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    dlg.close();
    onAdded?.();
  };

  const dlg = dialog({
    title: "Add a transaction",
    body: [
      field("Account", account),
      el(
        "div",
        { class: "row-wrap" },
        field("Date", date),
        field("Direction", direction),
        field("Amount (£)", amount),
      ),
      field("Payee", payee),
      field("Category", category, "Leave it empty and the AI will choose."),
      field("Note", memo),
      error,
    ],
    actions: [
      el("button", { type: "button", class: "btn ghost", onclick: () => dlg.close() }, "Cancel"),
      el("button", { type: "button", class: "btn", onclick: add }, "Add"),
    ],
  });
  amount.focus();
  return dlg;
}

export const EXPORT_NAME = "tarvel-budget-transactions.csv";

// The whole budget as CSV, whatever the filters. The answer's status is checked in every host,
// so a refusal is shown as a toast and never saved as if it were the file.
export async function exportTransactions() {
  let file;
  try {
    file = await api("GET", `${budgetPath()}/export.csv`);
  } catch (e) {
    if (e instanceof ApiError) {
      toast(e.message);
      return;
    }
    throw e;
  }
  await saveFile(EXPORT_NAME, file instanceof Blob ? file : new Blob([JSON.stringify(file)]));
}
