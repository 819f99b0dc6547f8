// One row of the transactions list: open the dialog, change the category in place, the amount.
import { accountName, budgetApi } from "../../src/api.js";
import { el, icon, toast } from "../../src/ui.js";
import { categorySelect, moneySigned, sourceChip } from "../../src/format.js";
import { transactionDialog } from "./transaction-dialog.js";

export function transactionTitle(tx, fallback) {
  return tx.payee || tx.description || fallback;
}

export function transactionRow(tx, reloadList) {
  return el(
    "div",
    { class: tx.review ? "tx needs" : "tx" },
    el(
      "button",
      { type: "button", class: "tx-main", onclick: () => transactionDialog(tx.id, reloadList) },
      el("span", { class: "tx-payee" }, transactionTitle(tx, "(no description)")),
      el(
        "span",
        { class: "tx-sub muted small" },
        tx.payee && tx.description && [tx.description, " · "],
        accountName(tx.account_id),
        tx.planned_id && el("span", { class: "chip" }, icon("calendar", 12), "Planned"),
        tx.transfer_id && el("span", { class: "chip" }, icon("swap", 12), "Transfer"),
        tx.review &&
          el(
            "span",
            { class: "chip warn" },
            tx.review === "duplicate" ? "Possible duplicate" : "Review",
          ),
        sourceChip(tx.cat_source, tx.cat_confidence),
      ),
    ),
    tx.transfer_id ? el("span", { class: "cat-inline muted small" }, "Transfer") : rowCategory(tx),
    el("span", { class: tx.amount > 0 ? "num tx-amt good" : "num tx-amt" }, moneySigned(tx.amount)),
  );
}

function rowCategory(tx) {
  const select = categorySelect(tx.category_id ?? "", { none: "Uncategorised" });
  select.classList.add("cat-inline");
  select.setAttribute("aria-label", "Category");
  // A failed change is left to the client's handler for uncaught failures; the choice stays.
  select.addEventListener("change", async () => {
    const categoryId = select.value || null;
    const answer = await budgetApi("PATCH", `/transactions/${encodeURIComponent(tx.id)}`, {
      category_id: categoryId,
    });
    toast(answer?.learned ? "Saved. The AI will put this payee there from now on." : "Saved.");
    tx.category_id = categoryId;
    tx.cat_source = "user";
  });
  return select;
}
