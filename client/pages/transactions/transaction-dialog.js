// The transaction dialog: one transaction's facts and history; edits its category, note,
// planned-payment link and transfer state, and deletes one added by hand.
import { accountName, budgetApi } from "../../src/api.js";
import { confirmBox, dialog, el, icon, toast, when } from "../../src/ui.js";
import { categorySelect, dateLabel, errorLine, field, moneySigned } from "../../src/format.js";
import { changeStatusLabel } from "./change-status.js";
import { transactionChange } from "./transaction-query.js";

export const LONG_DATE = { weekday: "long", day: "numeric", month: "long", year: "numeric" };

const LEARNED = "Saved. The AI will put this payee there from now on.";

export async function transactionDialog(id, onChanged) {
  const path = `/transactions/${encodeURIComponent(id)}`;
  const detail = await budgetApi("GET", path);
  const { planned = [] } = (await budgetApi("GET", "/planned")) ?? {};
  const tx = detail.transaction;
  const isTransfer = Boolean(tx.transfer_id);
  let dlg;
  const finish = () => {
    dlg.close();
    onChanged?.();
  };

  const category = isTransfer
    ? null
    : categorySelect(tx.category_id ?? "", { none: "No category" });
  const plannedSelect = el(
    "select",
    { class: "input" },
    el("option", { value: "" }, "Not a planned payment"),
    planned.map((item) =>
      el(
        "option",
        { value: item.id, selected: item.id === tx.planned_id },
        `${item.name} (${moneySigned(item.amount)})`,
      ),
    ),
  );
  const due = el("input", { class: "input", type: "date", value: tx.planned_date || tx.date });
  const memo = el("textarea", {
    class: "input",
    rows: 2,
    placeholder: "A note for yourself",
    value: tx.memo ?? "",
  });
  const error = errorLine();

  const body = [
    facts(detail, () => dlg.close()),
    isTransfer
      ? el(
          "div",
          { class: "banner info" },
          icon("swap"),
          el(
            "span",
            { class: "grow" },
            "This is money moved between your own accounts, so it isn't counted as spending.",
          ),
          el(
            "button",
            {
              type: "button",
              class: "btn sm ghost",
              onclick: async () => {
                await budgetApi("PATCH", path, { transfer: false });
                finish();
              },
            },
            "Not a transfer",
          ),
        )
      : field(
          "Category",
          category,
          tx.cat_source === "ai" &&
            `Chosen by the AI (${Math.round((tx.cat_confidence || 0) * 100)}% sure). Change it and the AI learns.`,
        ),
    field("Paid a planned item", plannedSelect),
    field("Date it was due", due, "For a planned item: the due date this paid."),
    field("Note", memo),
    history(detail.changes ?? []),
    error,
  ];

  const save = async () => {
    const change = transactionChange(tx, {
      category: category?.value,
      planned: plannedSelect.value,
      due: due.value,
      memo: memo.value,
    });
    let answer;
    try {
      answer = await budgetApi("PATCH", path, change);
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    if (answer?.learned) toast(LEARNED);
    finish();
  };

  const actions = [
    tx.source === "manual" &&
      el(
        "button",
        {
          type: "button",
          class: "btn ghost danger-text",
          onclick: async () => {
            if (!(await confirmBox("Delete this transaction?", "Delete", true))) return;
            await budgetApi("DELETE", path);
            finish();
          },
        },
        "Delete",
      ),
    !isTransfer &&
      el(
        "button",
        {
          type: "button",
          class: "btn ghost",
          onclick: async () => {
            await budgetApi("PATCH", path, { transfer: true });
            finish();
          },
        },
        "It's a transfer",
      ),
    el("span", { class: "grow" }),
    el("button", { type: "button", class: "btn ghost", onclick: () => dlg.close() }, "Cancel"),
    el("button", { type: "button", class: "btn", onclick: save }, "Save"),
  ].filter(Boolean);

  dlg = dialog({
    title: tx.payee || tx.description || "Transaction",
    body,
    actions,
    wide: true,
  });
  return dlg;
}

function facts(detail, close) {
  const tx = detail.transaction;
  const pair = detail.transfer_pair;
  const item = (label, value) => [el("dt", {}, label), el("dd", {}, value)];
  return el(
    "dl",
    { class: "facts" },
    item(
      "Amount",
      el(
        "span",
        { class: tx.amount > 0 ? "num strong good" : "num strong" },
        moneySigned(tx.amount),
      ),
    ),
    item("Date", dateLabel(tx.date, LONG_DATE)),
    item("Account", accountName(tx.account_id)),
    tx.payee && tx.description && item("Description", tx.description),
    item(
      "From",
      tx.source === "import"
        ? el(
            "a",
            { href: `#/transactions?import=${encodeURIComponent(tx.import_id)}`, onclick: close },
            "A statement import",
          )
        : "Added by hand",
    ),
    pair &&
      item(
        "Transfer",
        `${moneySigned(pair.amount)} in ${accountName(pair.account_id)} on ${pair.date}`,
      ),
  );
}

function history(changes) {
  if (!changes.length) return null;
  return el(
    "details",
    { class: "history" },
    el("summary", {}, `What happened to it (${changes.length})`),
    el(
      "ul",
      { class: "plain" },
      changes.map((change) =>
        el(
          "li",
          {},
          change.data?.summary ?? "",
          change.data?.reason && el("span", { class: "muted" }, ` — ${change.data.reason}`),
          el(
            "span",
            { class: "muted small" },
            ` ${changeStatusLabel(change.status)} · ${when(change.at)}`,
          ),
        ),
      ),
    ),
  );
}
