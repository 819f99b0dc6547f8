// The review page: what the AI, the plan matching and the automatic checks left for the user,
// grouped by kind with each entry's actions, and the transactions nothing could categorise.
import { budgetApi } from "../../src/api.js";
import { clear, el, icon, toast } from "../../src/ui.js";
import { categorySelect, pageHead } from "../../src/format.js";
import { pollActivity, reload } from "../../src/frame.js";
import { changeItem, txLine } from "./review-item.js";
import { offersApproveAll, payeeText, reviewSections, sectionTitle } from "./review-text.js";
import { pageStamp, whileHere } from "./page-stamp.js";

export { changeItem, txLine } from "./review-item.js";

export async function reviewPage(container) {
  const here = pageStamp();
  const review = await budgetApi("GET", "/review");
  const changes = review.changes ?? [];
  const needCategory = review.need_category ?? [];
  const transactionsById = new Map((review.transactions ?? []).map((tx) => [tx.id, tx]));

  const refresh = () => {
    pollActivity();
    reload();
  };
  // Every action: its call, then what was done and the refresh, unless the user has moved on
  // by then.
  const act = (call, done) =>
    whileHere(here, call, () => {
      if (done) toast(done);
      refresh();
    });

  const approveAll = (kind) =>
    whileHere(
      here,
      () => budgetApi("POST", "/review/approve-all", { kind }),
      (answer) => {
        toast(`${answer?.approved ?? 0} approved.`);
        refresh();
      },
    );

  const sections = reviewSections(changes).map(({ kind, changes: entries }) =>
    el(
      "section",
      { class: "card-box" },
      el(
        "div",
        { class: "main-head" },
        el("h2", null, sectionTitle(kind, entries.length)),
        offersApproveAll(kind, entries.length) &&
          el(
            "button",
            { type: "button", class: "btn ghost sm", onclick: () => approveAll(kind) },
            "Approve all",
          ),
      ),
      el(
        "ul",
        { class: "plain review-list" },
        entries.map((change) => changeItem(change, transactionsById, act)),
      ),
    ),
  );

  clear(
    container,
    pageHead("Review"),
    !review.count &&
      el(
        "div",
        { class: "empty" },
        icon("check", 40),
        el("p", null, "Nothing to review. The AI has dealt with everything it was sure about."),
        el("a", { class: "btn ghost", href: "#/log" }, "See what it did"),
      ),
    sections,
    needCategory.length > 0 &&
      el(
        "section",
        { class: "card-box" },
        el("h2", null, `Need a category (${needCategory.length})`),
        el(
          "p",
          { class: "small muted" },
          "The AI couldn't place these. Choose one and the AI learns that payee.",
        ),
        el(
          "ul",
          { class: "plain review-list" },
          needCategory.map((tx) => needCategoryItem(tx, here, act)),
        ),
      ),
  );
}

// A transaction nothing could categorise: choosing a category saves it and teaches the AI the
// payee; the entry leaves the list without the page being built again.
function needCategoryItem(tx, here, act) {
  const path = `/transactions/${encodeURIComponent(tx.id)}`;
  const choice = categorySelect("", { none: "Choose…" });
  choice.setAttribute("aria-label", `Category for ${payeeText(tx)}`);
  const item = el(
    "li",
    { class: "review-item" },
    txLine(tx),
    el(
      "div",
      { class: "review-actions" },
      choice,
      el(
        "button",
        {
          type: "button",
          class: "btn ghost sm",
          onclick: () => act(() => budgetApi("PATCH", path, { transfer: true })),
        },
        "Transfer",
      ),
    ),
  );
  choice.addEventListener("change", () => {
    if (!choice.value) return;
    whileHere(
      here,
      () => budgetApi("PATCH", path, { category_id: choice.value }),
      () => {
        item.remove();
        pollActivity();
      },
    );
  });
  return item;
}
