// One category's row of the budget month: its name, chips and meter, the month's amount box,
// what was spent, what is still planned and what is left.
import { budgetApi } from "../../src/api.js";
import { el, icon, iconBtn, toast } from "../../src/ui.js";
import { meter, money, moneyText, parseMoney } from "../../src/format.js";
import { reload } from "../../src/frame.js";
import { categoryEditor } from "./budget-editors.js";

// A category without a line this month.
export const emptyLine = Object.freeze({
  budgeted: 0,
  from_plan: false,
  set_by: "",
  spent: 0,
  planned_left: 0,
  left: 0,
  status: "",
});

function kindChip(category) {
  if (category.protected) {
    return el(
      "span",
      { class: "chip", title: "The AI never takes money from this to cover other categories" },
      "Protected",
    );
  }
  if (!category.flexible && category.kind !== "income") {
    return el("span", { class: "chip", title: "Not used to cover overspending" }, "Fixed");
  }
  return null;
}

function leftCell(category, line) {
  if (category.kind === "income") {
    return el("td", { class: "num strong" }, money(line.spent + line.planned_left));
  }
  if (line.left < 0) return el("td", { class: "num strong bad" }, `\u2212${money(-line.left)}`);
  const near = line.status === "near";
  return el("td", { class: near ? "num strong warn-text" : "num strong" }, money(line.left));
}

export function categoryRow(category, line = emptyLine, month, canChange, stillHere = () => true) {
  const income = category.kind === "income";
  const used = `${money(line.spent)} ${income ? "received" : "spent"}`;
  const link = `#/transactions?category=${encodeURIComponent(category.id)}&from=${month}-01`;

  const box = el("input", {
    type: "text",
    class: line.from_plan ? "input money-in sm from-plan" : "input money-in sm",
    inputmode: "decimal",
    autocomplete: "off",
    placeholder: "0.00",
    "aria-label": `Budget for ${category.name}`,
    title: line.from_plan ? "Not set: this is what the plan expects" : null,
    value: line.from_plan && line.budgeted === 0 ? "" : moneyText(line.budgeted),
    disabled: !canChange,
  });
  box.addEventListener("change", async () => {
    const amount = parseMoney(box.value);
    if (amount === undefined || amount < 0) {
      toast("Enter an amount like 250 or 12.50.");
      box.value = moneyText(line.budgeted);
      return;
    }
    await budgetApi(
      "PUT",
      `/month/${encodeURIComponent(month)}/${encodeURIComponent(category.id)}`,
      { amount },
    );
    if (stillHere()) reload();
  });

  const showMeter = !income && (line.budgeted !== 0 || line.spent !== 0 || line.planned_left !== 0);
  return el(
    "tr",
    { class: category.archived ? "cat-tr archived" : "cat-tr" },
    el(
      "th",
      { scope: "row" },
      el(
        "div",
        { class: "cat-cell" },
        el("a", { class: "cat-link", href: link }, category.name),
        kindChip(category),
        line.set_by === "ai" &&
          el(
            "span",
            { class: "chip ai", title: "The AI re-planned this amount" },
            icon("sparkle", 12),
            "AI",
          ),
        canChange &&
          iconBtn(
            "edit",
            `Edit ${category.name}`,
            () => categoryEditor(category, null, stillHere),
            {
              class: "sm",
            },
          ),
      ),
      showMeter && meter(line.spent + line.planned_left, line.budgeted),
      el(
        "div",
        { class: "muted small only-narrow-block" },
        used,
        line.planned_left !== 0 && ` · ${money(line.planned_left)} planned`,
      ),
    ),
    el("td", { class: "num" }, box),
    el("td", { class: "num only-wide-cell", title: used }, money(line.spent)),
    el(
      "td",
      { class: "num only-wide-cell" },
      line.planned_left !== 0 ? money(line.planned_left) : "\u2013",
    ),
    leftCell(category, line),
  );
}
