// The budget page's group and category editing: new and renamed groups, and the category
// editor with how the AI may use the category when it re-plans.
import { budgetApi, groups, loadLists } from "../../src/api.js";
import { confirmBox, dialog, el, promptBox, toast } from "../../src/ui.js";
import { errorLine, field } from "../../src/format.js";
import { reload } from "../../src/frame.js";

// The choices of "Taken from": the order in which flexible categories are drawn on.
export const spendOrder = [
  { priority: 40, label: "First (treats, takeaways)" },
  { priority: 100, label: "Early" },
  { priority: 200, label: "Later" },
  { priority: 300, label: "Last (essentials)" },
];

// The choice whose priority is nearest; of two equally near, the earlier one.
export function nearestOrder(priority) {
  let best = spendOrder[0];
  for (const choice of spendOrder) {
    if (Math.abs(choice.priority - priority) < Math.abs(best.priority - priority)) best = choice;
  }
  return best.priority;
}

export function overBudgetChoice(category) {
  if (!category) return "flexible";
  if (category.protected) return "protected";
  return category.flexible ? "flexible" : "fixed";
}

const OVER_BUDGET = [
  ["flexible", "Flexible: the AI may use it to cover overspending elsewhere"],
  ["fixed", "Fixed: not used to cover other categories"],
  ["protected", "Protected: never used to cover other categories, and changes only by you"],
];

// After a change the lists and the page are drawn again, unless the person has moved on.
async function afterListChange(stillHere) {
  await loadLists();
  if (stillHere()) reload();
}

export async function newGroup(stillHere = () => true) {
  const name = await promptBox("New group", "", "Add", "e.g. Pets");
  if (!name) return;
  await budgetApi("POST", "/groups", { name });
  await afterListChange(stillHere);
}

export async function renameGroup(group, stillHere = () => true) {
  const name = await promptBox("Group name", group.name, "Save");
  if (!name || name === group.name) return;
  await budgetApi("PATCH", `/groups/${encodeURIComponent(group.id)}`, { name });
  await afterListChange(stillHere);
}

const option = (value, text, selected) => el("option", { value, selected }, text);

export function categoryEditor(category, groupId, stillHere = () => true) {
  const name = el("input", { class: "input", type: "text", value: category?.name ?? "" });
  const chosenGroup = category ? (category.group_id ?? "") : (groupId ?? "");
  const group = el(
    "select",
    { class: "input" },
    option("", "No group", chosenGroup === ""),
    groups.map((g) => option(g.id, g.name, g.id === chosenGroup)),
  );
  const income = category?.kind === "income";
  const kind = el(
    "select",
    { class: "input" },
    option("expense", "Spending", !income),
    option("income", "Income", income),
  );
  const over = overBudgetChoice(category);
  const overBudget = el(
    "select",
    { class: "input" },
    OVER_BUDGET.map(([value, label]) => option(value, label, value === over)),
  );
  const priority = nearestOrder(category?.priority ?? 100);
  const order = el(
    "select",
    { class: "input" },
    spendOrder.map((o) => option(String(o.priority), o.label, o.priority === priority)),
  );
  const error = errorLine();

  const path = category ? `/categories/${encodeURIComponent(category.id)}` : "/categories";
  const save = async () => {
    const choice = overBudget.value;
    try {
      await budgetApi(category ? "PATCH" : "POST", path, {
        name: name.value,
        group_id: group.value || null,
        kind: kind.value,
        flexible: choice === "flexible",
        protected: choice === "protected",
        priority: Number(order.value),
      });
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    dlg.close();
    await afterListChange(stillHere);
  };
  const remove = async () => {
    const sure = await confirmBox(
      `Remove ${category.name}? If it has transactions it's archived, so its history stays.`,
      "Remove",
      true,
    );
    if (!sure) return;
    const answer = await budgetApi("DELETE", path);
    if (stillHere()) toast(answer?.archived ? "Archived." : "Removed.");
    dlg.close();
    await afterListChange(stillHere);
  };

  const dlg = dialog({
    title: category ? `Edit ${category.name}` : "New category",
    body: [
      field("Name", name),
      el("div", { class: "row-wrap" }, field("Group", group), field("Type", kind)),
      field("When something goes over budget", overBudget),
      field(
        "Taken from",
        order,
        "When the AI re-plans, flexible categories are used in this order.",
      ),
      error,
    ],
    actions: [
      category &&
        el("button", { type: "button", class: "btn ghost danger-text", onclick: remove }, "Remove"),
      el("span", { class: "grow" }),
      el("button", { type: "button", class: "btn ghost", onclick: () => dlg.close() }, "Cancel"),
      el("button", { type: "button", class: "btn", onclick: save }, "Save"),
    ].filter(Boolean),
  });
  setTimeout(() => name.focus(), 30);
  return dlg;
}
