// The rules page: the categorising rules, the user's own and the learned ones, with how often
// each was used, and the editor that adds, changes and deletes them.
import { accountName, budgetApi, categoryName } from "../../src/api.js";
import { clear, el, icon } from "../../src/ui.js";
import { pageHead } from "../../src/format.js";
import { ruleEditor } from "./rule-editor.js";
import { ruleTest, ruleUse } from "./rule-text.js";

export { ruleEditor } from "./rule-editor.js";

export async function rulesPage(container) {
  const { rules = [] } = (await budgetApi("GET", "/rules")) ?? {};
  clear(
    container,
    pageHead(
      "Rules",
      el(
        "button",
        { type: "button", class: "btn", onclick: () => ruleEditor() },
        icon("plus", 18),
        "Add a rule",
      ),
    ),
    el(
      "p",
      { class: "muted" },
      "Rules run before the AI, so they always win. When you change a category the AI chose, Tarvel Budget learns a rule for that payee.",
    ),
    rules.length
      ? el("ul", { class: "plain rule-list" }, rules.map(ruleRow))
      : el("div", { class: "empty" }, icon("filter", 40), el("p", null, "No rules yet.")),
  );
}

function ruleRow(rule) {
  return el(
    "li",
    null,
    el(
      "div",
      null,
      ruleTest(rule),
      rule.account_id && ` in ${accountName(rule.account_id)}`,
      " \u2192 ",
      rule.category_id ? el("strong", null, categoryName(rule.category_id)) : "(category removed)",
      el("span", { class: "small muted" }, ruleUse(rule)),
    ),
    el(
      "button",
      { type: "button", class: "btn ghost sm", onclick: () => ruleEditor(rule) },
      "Edit",
    ),
  );
}
