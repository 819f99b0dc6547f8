// The plan page: this month's due payments with their state, the planned items as money in and
// money out, and the editor that adds, changes, pauses and deletes them.
import { accountName, budget, budgetApi, canManage, categoryName } from "../../src/api.js";
import { clear, confirmBox, dialog, el, icon } from "../../src/ui.js";
import {
  accountSelect,
  categorySelect,
  errorLine,
  field,
  money,
  moneyInput,
  moneySigned,
  monthLabel,
  ordinal,
  pageHead,
  readMoney,
  shortDate,
} from "../../src/format.js";
import { reload } from "../../src/frame.js";
import {
  dayChoice,
  dayFields,
  dueState,
  frequencyLabels,
  MONTHLY_KINDS,
  scheduleText,
} from "./plan-schedule.js";

export { scheduleText };

export async function planPage(container) {
  const [{ planned }, { due, today }] = await Promise.all([
    budgetApi("GET", "/planned"),
    budgetApi("GET", "/planned/due"),
  ]);
  const manage = canManage();
  clear(
    container,
    pageHead(
      "The plan",
      manage &&
        el(
          "button",
          { type: "button", class: "btn", onclick: () => plannedEditor() },
          icon("plus", 18),
          "Add",
        ),
    ),
    el(
      "p",
      { class: "muted" },
      "Salary, rent, bills, subscriptions and anything else regular. Tarvel Budget matches each one to the payment in your statements, warns you when one is late, and the AI suggests new ones it spots.",
    ),
    dueCard(due, today),
    el(
      "div",
      { class: "grid2" },
      itemsCard(
        "Money in",
        planned.filter((p) => p.amount > 0),
        "Add your salary or other income.",
        manage,
      ),
      itemsCard(
        "Money out",
        planned.filter((p) => p.amount < 0),
        "Add rent, bills and subscriptions.",
        manage,
      ),
    ),
  );
}

const STATE_CHIPS = {
  paid: () => el("span", { class: "chip good-chip" }, icon("check", 12), "Paid"),
  late: () => el("span", { class: "chip warn" }, icon("alert", 12), "Not seen"),
  due: () => el("span", { class: "chip" }, "Due"),
  coming: () => el("span", { class: "chip" }, "Coming"),
};

function dueCard(due, today) {
  const sum = (test) => due.filter((d) => test(d.amount)).reduce((s, d) => s + d.amount, 0);
  const heading = `${monthLabel(budget.month)}: ${moneySigned(sum((a) => a > 0))} in, ${moneySigned(
    sum((a) => a < 0),
  )} out`;
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, heading),
    due.length
      ? el(
          "ul",
          { class: "plain due-list" },
          due.map((d) =>
            el(
              "li",
              { class: "row" },
              el("span", { class: "date" }, shortDate(d.date)),
              el("span", { class: "grow" }, d.name),
              STATE_CHIPS[dueState(d, today)](),
              el("span", { class: d.amount > 0 ? "num good" : "num" }, moneySigned(d.amount)),
            ),
          ),
        )
      : el("p", { class: "muted" }, "Nothing planned this month yet."),
  );
}

function itemsCard(title, items, empty, manage) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, title),
    items.length
      ? el(
          "ul",
          { class: "plan-list" },
          items.map((item) => itemRow(item, manage)),
        )
      : el("p", { class: "muted" }, empty),
  );
}

function itemRow(item, manage) {
  const where = [
    scheduleText(item.schedule),
    item.category_id && categoryName(item.category_id),
    item.account_id && accountName(item.account_id),
  ].filter(Boolean);
  let when = item.next ? `Next: ${shortDate(item.next.date)}` : "No more dates";
  if (item.last_paid) {
    when += ` · Last paid ${shortDate(item.last_paid.date)} (${money(Math.abs(item.last_paid.amount))})`;
  }
  return el(
    "li",
    { class: item.active ? "plan-item" : "plan-item inactive" },
    el(
      "button",
      {
        type: "button",
        class: "plan-main",
        disabled: !manage,
        onclick: () => plannedEditor(item),
      },
      el(
        "strong",
        null,
        item.name,
        item.created_by === "ai" &&
          el(
            "span",
            { class: "chip ai", title: "The AI spotted this in your statements" },
            icon("sparkle", 12),
            "AI",
          ),
        !item.active && el("span", { class: "chip" }, "Paused"),
      ),
      el("span", { class: "muted small" }, where.join(" · ")),
      el("span", { class: "muted small" }, when),
    ),
    el(
      "a",
      {
        class: item.amount > 0 ? "num strong good" : "num strong",
        href: `#/transactions?planned=${encodeURIComponent(item.id)}`,
        title: "Payments of this",
      },
      moneySigned(item.amount),
    ),
  );
}

function select(choices, selected) {
  return el(
    "select",
    { class: "input" },
    choices.map(([value, label]) => el("option", { value, selected: value === selected }, label)),
  );
}

export function plannedEditor(item) {
  const schedule = item?.schedule ?? { freq: "monthly", start: budget.today, shift: "none" };
  const name = el("input", {
    class: "input",
    value: item?.name ?? "",
    placeholder: "e.g. Rent, Netflix, Salary",
  });
  const direction = select(
    [
      ["out", "Money out"],
      ["in", "Money in"],
    ],
    item && item.amount > 0 ? "in" : "out",
  );
  const amount = moneyInput(item ? Math.abs(item.amount) : undefined);
  const freq = select(frequencyLabels, schedule.freq);
  const start = el("input", { class: "input", type: "date", value: schedule.start ?? "" });
  const end = el("input", { class: "input", type: "date", value: schedule.end ?? "" });
  const day = select(
    [
      ["", "Same day as the first date"],
      ...Array.from({ length: 31 }, (_, i) => [String(i + 1), ordinal(i + 1)]),
      ["-1", "Last day"],
      ["lw", "Last working day"],
    ],
    dayChoice(schedule),
  );
  const dayField = field("Day of the month", day);
  const showDay = () => (dayField.hidden = !MONTHLY_KINDS.includes(freq.value));
  freq.addEventListener("change", showDay);
  showDay();
  const shift = select(
    [
      ["none", "Stays on that day"],
      ["before", "Moves to the working day before"],
      ["after", "Moves to the working day after"],
    ],
    schedule.shift ?? "none",
  );
  const category = categorySelect(item?.category_id ?? "", { none: "No category" });
  const account = accountSelect(item?.account_id ?? "", { none: "Any account" });
  const words = el("input", {
    class: "input",
    value: item?.match ?? "",
    placeholder: "e.g. HOMELET or NETFLIX.COM",
  });
  const tolerance = el("input", {
    class: "input narrow",
    type: "number",
    min: 0,
    max: 50,
    value: String(item ? item.tolerance_pct : 10),
  });
  const active = el("input", { type: "checkbox", checked: item ? item.active : true });
  const error = errorLine();

  const dlg = dialog({
    title: item ? `Edit ${item.name}` : "Add to the plan",
    wide: true,
    body: [
      field("Name", name),
      el("div", { class: "row-wrap" }, field("Direction", direction), field("Amount (£)", amount)),
      el(
        "div",
        { class: "row-wrap" },
        field("How often", freq),
        field("First date", start),
        field("Ends (optional)", end),
      ),
      dayField,
      field(
        "On a weekend or bank holiday",
        shift,
        "UK salaries usually come the working day before; direct debits the working day after.",
      ),
      el("div", { class: "row-wrap" }, field("Category", category), field("Account", account)),
      field(
        "Words in the bank statement",
        words,
        "Helps match it exactly. Leave empty to use the name.",
      ),
      field(
        "Allowed difference (%)",
        tolerance,
        "Bills that vary a little (energy, phone) still match within this.",
      ),
      item && el("label", { class: "check" }, active, "Active (untick to pause it)"),
      error,
    ],
    actions: [
      item &&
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
    const sure = await confirmBox(
      `Delete \u201c${item.name}\u201d from the plan? Payments already matched to it stay, unmatched.`,
      "Delete",
      true,
    );
    if (!sure) return;
    await budgetApi("DELETE", `/planned/${encodeURIComponent(item.id)}`);
    dlg.close();
    reload();
  }

  async function save() {
    let pence;
    try {
      pence = readMoney(amount, "Amount", { required: true });
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    const size = Math.abs(pence);
    const percent = Number(tolerance.value);
    const body = {
      name: name.value,
      amount: direction.value === "out" ? -size : size,
      category_id: category.value || null,
      account_id: account.value || null,
      match: words.value,
      tolerance_pct: tolerance.value.trim() === "" || Number.isNaN(percent) ? 0 : percent,
      active: item ? active.checked : true,
      schedule: {
        freq: freq.value,
        start: start.value,
        end: end.value || null,
        ...dayFields(day.value),
        shift: shift.value,
      },
    };
    try {
      if (item) {
        await budgetApi("PATCH", `/planned/${encodeURIComponent(item.id)}`, body);
      } else {
        await budgetApi("POST", "/planned", body);
      }
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    dlg.close();
    reload();
  }

  // The name takes the focus, unless the person has already moved into another field.
  setTimeout(() => {
    if (dlg.el.open && !isField(document.activeElement)) name.focus();
  }, 30);
  return dlg;
}

function isField(node) {
  return Boolean(node) && ["INPUT", "SELECT", "TEXTAREA"].includes(node.tagName);
}
