// The forecast page: where the balance of all the accounts together is heading over the next
// months, as month-end figures, the lowest point, a chart, each account, and every day with
// something on it.
import { budgetApi } from "../../src/api.js";
import {
  dateLabel,
  money,
  monthLabel,
  moneySigned,
  pageHead,
  shortDate,
  simpleTable,
} from "../../src/format.js";
import { clear, el } from "../../src/ui.js";
import { forecastChart } from "./forecast-chart.js";
import { param } from "../shared/query-param.js";

export { forecastChart, niceStep } from "./forecast-chart.js";

const HORIZONS = [1, 3, 6, 12];

function horizonLinks(months) {
  return el(
    "div",
    { class: "seg", role: "group", "aria-label": "How far ahead" },
    HORIZONS.map((n) =>
      el(
        "a",
        {
          class: n === months ? "seg-btn on" : "seg-btn",
          href: `#/forecast?months=${n}`,
          "aria-current": n === months ? "page" : null,
        },
        n === 1 ? "This month" : `${n} months`,
      ),
    ),
  );
}

function stat(label, pence, { bad = pence < 0, extra = null } = {}) {
  return el(
    "div",
    { class: "stat" },
    el("dt", null, label),
    el(
      "dd",
      null,
      el("span", { class: bad ? "stat-value bad" : "stat-value" }, money(pence)),
      extra,
    ),
  );
}

function accountsCard(result) {
  const names = result.account_names ?? {};
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, "By account"),
    simpleTable(
      {},
      [
        el("th", null, "Account"),
        el("th", { class: "num" }, "Now"),
        el("th", { class: "num" }, `On ${shortDate(result.to)}`),
      ],
      result.accounts.map((a) =>
        el(
          "tr",
          null,
          el("td", null, names[a.id] ?? ""),
          el("td", { class: "num" }, money(a.balance)),
          el("td", { class: a.end < 0 ? "num bad" : "num" }, money(a.end)),
        ),
      ),
    ),
  );
}

function dayRows(day) {
  const last = day.items.length - 1;
  const balanceClass = day.balance < 0 ? "num bad" : "num";
  return day.items.map((item, i) =>
    el(
      "tr",
      null,
      el("td", null, i === 0 ? dateLabel(day.date) : ""),
      el(
        "td",
        null,
        item.name,
        item.kind === "late" ? [" ", el("span", { class: "chip warn" }, "late")] : null,
      ),
      el("td", { class: "num" }, moneySigned(item.amount)),
      el("td", { class: balanceClass }, i === last ? money(day.balance) : ""),
    ),
  );
}

function daysCard(days) {
  const busy = days.filter((d) => d.items?.length);
  return el(
    "details",
    { class: "card-box" },
    el("summary", null, `Every day with something on it (${busy.length})`),
    simpleTable(
      {},
      [
        el("th", null, "Date"),
        el("th", null, "What"),
        el("th", { class: "num" }, "Amount"),
        el("th", { class: "num" }, "Balance after"),
      ],
      busy.map(dayRows),
    ),
  );
}

export async function forecastPage(container, query) {
  const raw = param(query, "months");
  const months = raw === "" ? 3 : Number(raw);
  const sent = raw === "" ? "3" : raw;
  const result = await budgetApi("GET", `/forecast?months=${encodeURIComponent(sent)}`);

  const stats = el(
    "dl",
    { class: "stats wide card-box" },
    stat("Today", result.start_balance, { bad: false }),
    result.month_ends.map((m) => stat(`End of ${monthLabel(m.month)}`, m.balance)),
    stat("Lowest point", result.lowest.balance, {
      extra: el("span", { class: "muted small" }, ` ${shortDate(result.lowest.date)}`),
    }),
  );
  clear(
    container,
    pageHead("Forecast", horizonLinks(months)),
    el(
      "p",
      { class: "muted" },
      "All your accounts together: today's balance, plus everything in your plan still to come, plus the rest of each category's budget spread over the days left. Planned items that haven't been seen yet are expected tomorrow.",
    ),
    stats,
    result.days.length
      ? el("section", { class: "card-box chart-box" }, forecastChart(result.days))
      : null,
    accountsCard(result),
    daysCard(result.days),
  );
}
