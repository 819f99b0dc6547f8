// One entry of the review page with its actions, and the one-line button for a transaction.
import { accountName, budgetApi, categoryName } from "../../src/api.js";
import { el, icon } from "../../src/ui.js";
import { categorySelect, money, moneySigned, shortDate } from "../../src/format.js";
import { reload } from "../../src/frame.js";
import { transactionDialog } from "../transactions/transaction-dialog.js";
import { answerWords, categoriseBody, payeeText, reviewActions, sureText } from "./review-text.js";
import { pageStamp } from "./page-stamp.js";

export function txLine(tx) {
  const here = pageStamp();
  return el(
    "button",
    {
      type: "button",
      class: "tx-line",
      onclick: () => transactionDialog(tx.id, () => here() && reload()),
    },
    // The spaces between the parts are not drawn in the flex row, but they keep the button's
    // name readable to assistive technology.
    el("span", null, shortDate(tx.date)),
    " ",
    el(
      "span",
      { class: "grow" },
      payeeText(tx),
      el("span", { class: "small muted" }, ` · ${accountName(tx.account_id)}`),
    ),
    " ",
    el("span", { class: tx.amount > 0 ? "num good" : "num" }, moneySigned(tx.amount)),
  );
}

// A small answer button; its title says what the answer means.
function small(label, run, ghost, means) {
  return el(
    "button",
    { type: "button", class: ghost ? "btn ghost sm" : "btn sm", onclick: run, title: means },
    label,
  );
}

function duplicateLine(change, transactionsById) {
  const other = transactionsById.get(change.data?.other);
  const what = other
    ? `${shortDate(other.date)} · ${payeeText(other)} · ${moneySigned(other.amount)}`
    : "(removed)";
  return el("div", { class: "small muted" }, `Already in your budget: ${what}`);
}

function movesList(change) {
  return el(
    "ul",
    { class: "moves" },
    (change.data?.moves ?? []).map((m) =>
      el("li", null, `${money(m.amount)} from ${categoryName(m.from)} to ${categoryName(m.to)}`),
    ),
  );
}

// `after` runs an action's service call and then, with what to say once it is done, refreshes
// the page.
export function changeItem(change, transactionsById, after) {
  const path = `/changes/${encodeURIComponent(change.id)}`;
  const words = answerWords(change.kind);
  const approve = (body) => after(() => budgetApi("POST", `${path}/approve`, body), words.yes.done);
  const reject = () => after(() => budgetApi("POST", `${path}/reject`), words.no.done);
  const data = change.data ?? {};
  const [no, yes] = reviewActions(change.kind);

  let extra = null;
  let actions;
  if (change.kind === "categorise") {
    const proposed = data.after?.category_id ?? "";
    const choice = categorySelect(proposed);
    choice.setAttribute("aria-label", "Category");
    // What the box showed at first: a proposal it cannot show reads as left unchanged.
    const shown = choice.value;
    actions = [
      choice,
      small(yes, () => approve(categoriseBody(choice.value, shown)), false, words.yes.means),
    ];
  } else if (change.kind === "verify") {
    actions = [
      el("a", { class: "btn ghost sm", href: "#/accounts" }, no),
      small(yes, () => approve(), false, words.yes.means),
    ];
  } else {
    if (change.kind === "duplicate") extra = duplicateLine(change, transactionsById);
    if (change.kind === "budget_move") extra = movesList(change);
    actions = [
      small(no, reject, true, words.no.means),
      small(yes, () => approve(), false, words.yes.means),
    ];
  }

  const target =
    change.target === "transaction" && change.target_id
      ? transactionsById.get(change.target_id)
      : undefined;
  const sure = sureText(change.confidence);
  return el(
    "li",
    { class: "review-item" },
    el(
      "div",
      null,
      el(
        "div",
        null,
        data.summary ?? "",
        sure && [" ", el("span", { class: "chip", title: "How sure the AI was" }, sure)],
      ),
      data.reason && el("div", { class: "small muted" }, icon("sparkle", 12), ` ${data.reason}`),
      extra,
      target && txLine(target),
    ),
    el("div", { class: "review-actions" }, actions),
  );
}
