// The editor of one categorising rule: adds a rule, or changes one and applies it again to the
// transactions already in the budget, or deletes it.
import { budgetApi } from "../../src/api.js";
import { confirmBox, dialog, el, toast } from "../../src/ui.js";
import { accountSelect, categorySelect, errorLine, field } from "../../src/format.js";
import { reload } from "../../src/frame.js";
import { appliedToast, ruleDirection, ruleDirections, ruleOps } from "./rule-text.js";
import { pageStamp } from "./page-stamp.js";

function select(choices, selected) {
  return el(
    "select",
    { class: "input" },
    choices.map(([value, label]) => el("option", { value, selected: value === selected }, label)),
  );
}

export function ruleEditor(rule) {
  const here = pageStamp();
  const op = select(ruleOps, rule?.op ?? "contains");
  const words = el("input", {
    class: "input",
    type: "text",
    value: rule?.text ?? "",
    placeholder: "e.g. TESCO",
  });
  const direction = select(ruleDirections, ruleDirection(rule));
  const account = accountSelect(rule?.account_id ?? "", { none: "Any account" });
  const category = categorySelect(rule?.category_id ?? "", { none: "Choose…" });
  const error = errorLine();
  const path = rule && `/rules/${encodeURIComponent(rule.id)}`;

  const dlg = dialog({
    title: rule ? "Edit rule" : "New rule",
    body: [
      el("div", { class: "row-wrap" }, field("Payee or description", op), field("Words", words)),
      el("div", { class: "row-wrap" }, field("Direction", direction), field("Account", account)),
      field("Category", category),
      error,
    ],
    actions: [
      rule &&
        el(
          "button",
          { type: "button", class: "btn ghost danger-text", onclick: () => remove() },
          "Delete",
        ),
      el("span", { class: "grow" }),
      el("button", { type: "button", class: "btn ghost", onclick: () => dlg.close() }, "Cancel"),
      el("button", { type: "button", class: "btn", onclick: () => save() }, "Save"),
    ].filter(Boolean),
  });

  async function remove() {
    if (!(await confirmBox("Delete this rule?", "Delete", true))) return;
    try {
      await budgetApi("DELETE", path);
    } catch (failure) {
      // Shown by the handler of uncaught failures, unless the user has moved on.
      if (here()) throw failure;
      return;
    }
    if (!here()) return;
    dlg.close();
    reload();
  }

  async function save() {
    error.textContent = "";
    const body = {
      text: words.value,
      op: op.value,
      direction: direction.value,
      category_id: category.value || null,
      account_id: account.value || null,
    };
    let message = null;
    try {
      if (rule) {
        await budgetApi("PATCH", path, body);
        const { applied } = (await budgetApi("POST", `${path}/apply`)) ?? {};
        message = appliedToast(applied);
      } else {
        await budgetApi("POST", "/rules", body);
      }
    } catch (failure) {
      if (here()) error.textContent = failure?.message || String(failure);
      return;
    }
    if (!here()) return;
    if (message) toast(message);
    dlg.close();
    reload();
  }

  return dlg;
}
