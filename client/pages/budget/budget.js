// The budget page: one budget month's totals and its categories by group, with the month's
// amounts; managers set amounts, take suggestions and keep the categories and groups.
import { budget, budgetApi, canManage, categories, groups } from "../../src/api.js";
import { clear, el, icon, iconBtn } from "../../src/ui.js";
import { money, monthLabel, pageHead, shortDate } from "../../src/format.js";
import { categoryEditor, newGroup, renameGroup } from "./budget-editors.js";
import { categoryRow, emptyLine } from "./budget-row.js";
import { suggestAmounts } from "./budget-suggest.js";
import { param } from "../shared/query-param.js";

export { categoryEditor, newGroup, renameGroup, spendOrder } from "./budget-editors.js";
export { categoryRow } from "./budget-row.js";
export { suggestAmounts } from "./budget-suggest.js";

const go = (month) => () => {
  location.hash = `#/budget?month=${month}`;
};

// "Income expected" and "Left" as the page works them out from the service's totals.
export function monthStats(totals) {
  const income = totals.income_budgeted
    ? totals.income_budgeted
    : totals.income_received + totals.income_planned_left;
  const left = totals.budgeted - totals.spent - totals.planned_left;
  return { income, left };
}

function stat(label, pence, bad = false) {
  return el(
    "div",
    { class: "stat" },
    el("dt", null, label),
    el("dd", null, el("span", { class: bad ? "stat-value bad" : "stat-value" }, money(pence))),
  );
}

// The categories to show under each group: the cached groups in order, then "Other" for those
// without a group; archived ones only when they moved money this month.
export function sections(lineOf) {
  const shown = categories.filter((c) => !c.archived || (lineOf(c.id)?.spent ?? 0) !== 0);
  const list = groups.map((g) => ({
    group: g,
    members: shown.filter((c) => c.group_id === g.id),
  }));
  const other = shown.filter((c) => !c.group_id);
  if (other.length) list.push({ group: null, members: other });
  return list;
}

export async function budgetPage(container, query) {
  const month = param(query, "month") || budget.month;
  const view = await budgetApi("GET", `/month/${encodeURIComponent(month)}`);
  const manage = canManage();
  // Answers that arrive after the person has moved to another page, month or budget are dropped.
  const here = location.hash;
  const budgetId = budget.id;
  const stillHere = () => location.hash === here && budget?.id === budgetId;

  const lines = new Map((view.categories ?? []).map((l) => [l.category_id, l]));
  const lineOf = (id) => lines.get(id);
  const totals = view.totals;
  const { income, left } = monthStats(totals);

  const head = pageHead(
    monthLabel(month),
    iconBtn("back", "Previous month", go(view.previous)),
    month !== budget.month &&
      el(
        "button",
        { type: "button", class: "btn ghost sm", onclick: go(budget.month) },
        "This month",
      ),
    iconBtn("next", "Next month", go(view.next)),
    manage &&
      el(
        "button",
        { type: "button", class: "btn ghost", onclick: () => suggestAmounts(month, stillHere) },
        icon("sparkle", 18),
        "Suggest amounts",
      ),
  );

  const stats = el(
    "dl",
    { class: "stats wide card-box" },
    stat("Income expected", income),
    stat("Budgeted to spend", totals.budgeted),
    stat("Spent", totals.spent),
    stat("Still planned", totals.planned_left),
    stat("Left", left, left < 0),
    totals.uncategorised_out !== 0 && stat("Not in a category", totals.uncategorised_out),
  );

  const overIncome =
    totals.income_budgeted !== 0 &&
    totals.budgeted > totals.income_budgeted &&
    el(
      "div",
      { class: "banner" },
      icon("alert", 20),
      el(
        "span",
        null,
        `You've budgeted ${money(totals.budgeted - totals.income_budgeted)} more than your expected income this month.`,
      ),
    );

  const headRow = el(
    "tr",
    null,
    el("th", { scope: "col" }, "Category"),
    el("th", { scope: "col", class: "num" }, "Budget"),
    el("th", { scope: "col", class: "num only-wide-cell" }, "Spent"),
    el("th", { scope: "col", class: "num only-wide-cell" }, "Planned"),
    el("th", { scope: "col", class: "num" }, "Left"),
  );
  const bodies = sections(lineOf).map(({ group, members }) => {
    const name = group ? group.name : "Other";
    return el(
      "tbody",
      null,
      el(
        "tr",
        { class: "group-row" },
        el(
          "th",
          { colspan: 5, scope: "rowgroup" },
          name,
          manage &&
            group &&
            el(
              "span",
              { class: "group-tools" },
              iconBtn("edit", `Rename ${name}`, () => renameGroup(group, stillHere), {
                class: "sm",
              }),
              iconBtn(
                "plus",
                `Add a category to ${name}`,
                () => categoryEditor(null, group.id, stillHere),
                { class: "sm" },
              ),
            ),
        ),
      ),
      members.map((c) => categoryRow(c, lineOf(c.id) ?? emptyLine, month, manage, stillHere)),
    );
  });

  clear(
    container,
    head,
    el(
      "p",
      { class: "muted small" },
      `${shortDate(view.from)} to ${shortDate(view.to)}. An amount carries on into later months until you change it; a category with no amount uses what's in the plan.`,
    ),
    stats,
    overIncome,
    el(
      "div",
      { class: "table-wrap" },
      el("table", { class: "budget-table" }, el("thead", null, headRow), bodies),
    ),
    manage &&
      el(
        "div",
        { class: "row-end" },
        el(
          "button",
          { type: "button", class: "btn ghost", onclick: () => newGroup(stillHere) },
          icon("plus", 18),
          "Add a group",
        ),
        el(
          "button",
          {
            type: "button",
            class: "btn ghost",
            onclick: () => categoryEditor(null, null, stillHere),
          },
          icon("plus", 18),
          "Add a category",
        ),
      ),
  );
}
