// Money, dates and the small form parts that every page shares.
import { accounts, categories, groups } from "./api.js";
import { el, icon } from "./ui.js";

// ---- Money (integer pence) ---------------------------------------------------------------

const fullFormat = new Intl.NumberFormat("en-GB", { style: "currency", currency: "GBP" });
const poundFormat = new Intl.NumberFormat("en-GB", {
  style: "currency",
  currency: "GBP",
  minimumFractionDigits: 0,
  maximumFractionDigits: 0,
  roundingMode: "halfExpand",
});

export function money(pence) {
  return fullFormat.format(pence / 100);
}

export function moneyShort(pence) {
  return Math.abs(pence) >= 100000 ? poundFormat.format(pence / 100) : money(pence);
}

export function moneySigned(pence) {
  const sign = pence > 0 ? "+" : pence < 0 ? "\u2212" : "";
  return sign + money(Math.abs(pence));
}

export function moneyText(pence) {
  return (pence / 100).toFixed(2);
}

const moneyPattern = /^-?(?=\.?\d)\d*(\.\d{0,2})?$/;
// Commas, when there are any, only group thousands: 1,234 and 1,234,567.50.
const groupedPattern = /^-?\d{1,3}(,\d{3})+(\.\d*)?$/;

export function parseMoney(text) {
  const plain = String(text ?? "")
    .trim()
    .replace(/[£\s]/g, "")
    .replace(/\u2212/g, "-");
  // A comma anywhere else is most likely a decimal comma (12,50 meant as £12.50): refused, so
  // the person is asked again rather than saved a hundred times the amount.
  if (plain.includes(",") && !groupedPattern.test(plain)) return undefined;
  const digits = plain.replace(/,/g, "");
  if (!moneyPattern.test(digits)) return undefined;
  return Math.round(Number(digits) * 100) + 0;
}

// ---- Dates (read at noon UTC, shown in UTC) ----------------------------------------------

export const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

export function monthLabel(month) {
  const [year, number] = String(month).slice(0, 7).split("-");
  return `${MONTHS[Number(number) - 1]} ${year}`;
}

function atNoon(date) {
  return new Date(`${String(date).slice(0, 10)}T12:00:00Z`);
}

export function dateLabel(date, parts) {
  const options = parts ?? { weekday: "short", day: "numeric", month: "short" };
  return new Intl.DateTimeFormat("en-GB", { ...options, timeZone: "UTC" }).format(atNoon(date));
}

export function shortDate(date) {
  return dateLabel(date, { day: "numeric", month: "short" });
}

export function ordinal(n) {
  const tens = n % 100;
  const last = n % 10;
  if (last === 1 && tens !== 11) return `${n}st`;
  if (last === 2 && tens !== 12) return `${n}nd`;
  if (last === 3 && tens !== 13) return `${n}rd`;
  return `${n}th`;
}

// ---- Form parts --------------------------------------------------------------------------

export function field(label, control, hint) {
  return el(
    "label",
    { class: "field" },
    el("span", null, label),
    control,
    hint && el("span", { class: "muted small hint-text" }, hint),
  );
}

export function moneyInput(pence, attributes = {}) {
  return el("input", {
    type: "text",
    class: "input money-in",
    inputmode: "decimal",
    autocomplete: "off",
    placeholder: "0.00",
    value: pence === undefined || pence === null ? "" : moneyText(pence),
    ...attributes,
  });
}

export function readMoney(box, label, options = {}) {
  const pence = parseMoney(box.value);
  if (pence === undefined && (options.required || box.value.trim() !== "")) {
    box.focus();
    throw new Error(`${label}: enter an amount like 12.50.`);
  }
  return pence;
}

function option(value, text, selected) {
  return el("option", { value, selected }, text);
}

export function categorySelect(selectedId, options = {}) {
  const select = el("select", { class: "input" }, option("", options.none ?? "No category"));
  const sections = [...groups, { id: "", name: "Other" }];
  for (const group of sections) {
    const members = categories.filter(
      (c) =>
        (c.group_id ?? "") === group.id &&
        (!c.archived || options.withArchived || c.id === selectedId),
    );
    if (!members.length) continue;
    select.append(
      el(
        "optgroup",
        { label: group.name },
        members.map((c) =>
          option(c.id, c.archived ? `${c.name} (archived)` : c.name, c.id === selectedId),
        ),
      ),
    );
  }
  if (selectedId) select.value = selectedId;
  return select;
}

export function accountSelect(selectedId, options = {}) {
  const select = el(
    "select",
    { class: "input" },
    options.none !== undefined && option("", options.none),
    accounts
      .filter((a) => !a.archived || a.id === selectedId)
      .map((a) => option(a.id, a.name, a.id === selectedId)),
  );
  if (selectedId) select.value = selectedId;
  return select;
}

export function pageHead(title, ...actions) {
  return el(
    "div",
    { class: "main-head" },
    el("h1", { class: "view-title" }, title),
    el("div", { class: "head-actions" }, actions),
  );
}

// A table in the shared look, scrolling sideways inside its wrapper on narrow screens.
export function simpleTable(wrapAttributes, headCells, bodyRows) {
  return el(
    "div",
    { class: "table-wrap", ...wrapAttributes },
    el(
      "table",
      { class: "simple" },
      el("thead", null, el("tr", null, headCells)),
      el("tbody", null, bodyRows),
    ),
  );
}

export function meter(used, budgeted) {
  const ratio = budgeted > 0 ? used / budgeted : used > 0 ? 1.01 : 0;
  const state = ratio > 1 ? "over" : ratio > 0.9 && ratio < 1 ? "near" : "ok";
  const name = budgeted !== 0 ? `${Math.round(ratio * 100)}% used` : "No budget";
  const width = Math.min(100, Math.max(0, ratio * 100));
  return el(
    "div",
    { class: `meter ${state}`, role: "img", "aria-label": name },
    el("div", { class: "meter-fill", style: { width: `${width}%` } }),
  );
}

export function leftOrOver(pence) {
  if (pence < 0) {
    return el("span", { class: "bad strong" }, icon("alert", 14), ` ${money(-pence)} over`);
  }
  return el("span", { class: "muted" }, `${money(pence)} left`);
}

export function errorLine() {
  return el("p", { class: "bad small", role: "alert" });
}

const CHIPS = {
  rule: ["Rule", "A rule chose this"],
  plan: ["Plan", "From the planned item it paid"],
};

export function sourceChip(source, confidence) {
  if (source === "ai") {
    const tip = confidence
      ? `The AI chose this (${Math.round(confidence * 100)}% sure)`
      : "The AI chose this";
    return el("span", { class: "chip ai", title: tip }, icon("sparkle", 12), "AI");
  }
  const chip = CHIPS[source];
  if (!chip) return null;
  return el("span", { class: "chip", title: chip[1] }, chip[0]);
}
