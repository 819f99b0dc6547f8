// The home page: the current budget month at a glance, or a welcome with the first steps while
// the budget holds nothing yet. Every figure comes from the service's one home answer.
import { budgetApi } from "../../src/api.js";
import {
  leftOrOver,
  meter,
  money,
  moneySigned,
  monthLabel,
  pageHead,
  shortDate,
} from "../../src/format.js";
import { clear, el, icon, when } from "../../src/ui.js";

const STEPS = [
  {
    flag: "accounts",
    title: "Add your accounts",
    text: "Your current account, savings, credit cards and cash. Just names: Tarvel Budget never connects to your bank.",
    href: "#/accounts?new=1",
    button: "Add an account",
  },
  {
    flag: "imported",
    title: "Import a statement",
    text: "Download a CSV, OFX or PDF statement from online banking and upload it. The AI sorts every transaction.",
    href: "#/import",
    button: "Import",
  },
  {
    flag: "planned",
    title: "Plan what's regular",
    text: "Salary, rent, bills and subscriptions. The AI also spots them in your statements and suggests them.",
    href: "#/plan",
    button: "Open the plan",
  },
  {
    flag: "amounts",
    title: "Set your budget",
    text: "How much each category gets each month. Tarvel Budget can suggest amounts from what you've spent.",
    href: "#/budget",
    button: "Set amounts",
  },
];

export function gettingStarted(setup) {
  return el(
    "ol",
    { class: "steps" },
    STEPS.map((step, i) => {
      const done = Boolean(setup?.[step.flag]);
      return el(
        "li",
        { class: done ? "step card-box done" : "step card-box" },
        el("span", { class: "step-n" }, done ? icon("check", 18) : String(i + 1)),
        el(
          "div",
          { class: "grow" },
          el("h2", null, step.title),
          el("p", { class: "muted" }, step.text),
        ),
        el(
          "a",
          { class: done ? "btn ghost" : "btn", href: step.href },
          done ? "Open" : step.button,
        ),
      );
    }),
  );
}

function heroLine(totals) {
  if (!totals.budgeted) return el("a", { href: "#/budget" }, "Set your budget to see what's left");
  if (totals.left > 0) return `About ${money(totals.per_day)} a day`;
  if (totals.left < 0)
    return "Over budget: the AI moves money from flexible categories when it can";
  return "All of this month's budget is used";
}

function stat(label, value, sub, bad = false) {
  return el(
    "div",
    { class: "stat" },
    el("dt", null, label),
    el(
      "dd",
      null,
      el("span", { class: bad ? "stat-value bad" : "stat-value" }, money(value)),
      el("span", { class: "muted small" }, sub),
    ),
  );
}

function hero(s) {
  const t = s.totals;
  return el(
    "section",
    { class: "hero card-box" },
    el(
      "div",
      { class: "hero-main" },
      el("span", { class: "label" }, "Left to spend this month"),
      el("span", { class: t.left < 0 ? "hero-figure bad" : "hero-figure" }, money(t.left)),
      el("p", { class: "muted" }, heroLine(t)),
    ),
    el(
      "dl",
      { class: "stats" },
      stat("Spent", t.spent, `of ${money(t.budgeted)} budgeted`),
      stat("Bills still to come", t.planned_left, "from your plan"),
      stat(
        "Income",
        t.income_received,
        t.income_planned_left ? `${money(t.income_planned_left)} still expected` : "all in",
      ),
      stat(
        "Forecast at month end",
        s.end_of_month.balance,
        `all accounts, ${shortDate(s.end_of_month.date)}`,
        s.end_of_month.balance < 0,
      ),
    ),
  );
}

function alerts(list) {
  if (!list.length) return null;
  return el(
    "section",
    { class: "alerts" },
    list.map((a) =>
      el(
        "a",
        { class: `alert ${a.kind}`, href: a.link || "#/home" },
        icon(a.kind === "low" || a.kind === "over" ? "alert" : "clock", 18),
        el("span", null, a.text),
      ),
    ),
  );
}

const more = (href, text) => el("a", { class: "more-link", href }, text, icon("next", 16));

function categoriesCard(top) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, "Categories"),
    top.length
      ? el(
          "ul",
          { class: "cat-list" },
          top.map((c) =>
            el(
              "li",
              null,
              el("div", { class: "cat-row" }, el("strong", null, c.name), leftOrOver(c.left)),
              meter(c.spent + c.planned_left, c.budgeted),
              el(
                "div",
                { class: "muted small" },
                `${money(c.spent)} spent` +
                  (c.planned_left ? ` · ${money(c.planned_left)} planned` : "") +
                  ` · ${money(c.budgeted)} budget`,
              ),
            ),
          ),
        )
      : el("p", { class: "muted" }, "Set amounts on the Budget page."),
    more("#/budget", "All categories"),
  );
}

function accountsCard(s) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, "Accounts"),
    el(
      "ul",
      { class: "plain" },
      s.accounts.map((a) =>
        el(
          "li",
          { class: "row" },
          icon(a.kind === "credit" ? "wallet" : "bank", 18),
          el("span", { class: "grow" }, a.name),
          el("span", { class: a.balance < 0 ? "num bad" : "num" }, money(a.balance)),
        ),
      ),
    ),
    el(
      "div",
      { class: "row total" },
      el("span", { class: "grow strong" }, "Total"),
      el("span", { class: "num strong" }, money(s.balance)),
    ),
  );
}

function comingUpCard(upcoming) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, "Coming up"),
    upcoming.length
      ? el(
          "ul",
          { class: "plain" },
          upcoming.map((u) =>
            el(
              "li",
              { class: "row" },
              el("span", { class: "date" }, shortDate(u.date)),
              el("span", { class: "grow" }, u.name),
              el("span", { class: u.amount > 0 ? "num good" : "num" }, moneySigned(u.amount)),
            ),
          ),
        )
      : el("p", { class: "muted" }, "Nothing planned in the next 10 days."),
    more("#/plan", "The plan"),
  );
}

function aiCard(recent) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, icon("sparkle", 18), " What the AI did"),
    recent.length
      ? el(
          "ul",
          { class: "plain log-mini" },
          recent.map((c) =>
            el(
              "li",
              null,
              el("div", null, c.data?.summary ?? ""),
              el("div", { class: "muted small" }, when(c.at)),
            ),
          ),
        )
      : el("p", { class: "muted" }, "Nothing yet. Import a statement and the AI gets to work."),
    more("#/log", "AI log"),
  );
}

function noteCard(note) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", null, "Latest note"),
    note
      ? [
          el("p", { class: "note-text" }, note.text),
          el(
            "p",
            { class: "muted small" },
            `${note.kind === "month" ? "Month-end note" : "Weekly note"} · ${when(note.at)}` +
              (note.by === "plain" ? "" : " · written by the AI"),
          ),
        ]
      : el(
          "p",
          { class: "muted" },
          "Every Monday and at the end of each budget month, the AI writes a short note on how you're doing.",
        ),
  );
}

export async function homePage(container) {
  const s = await budgetApi("GET", "/home");
  if (s.empty) {
    clear(container, pageHead("Welcome"), gettingStarted(s.setup));
    return;
  }
  const setup = s.setup ?? {};
  const allDone = ["accounts", "imported", "planned", "amounts"].every((k) => setup[k]);
  const days = `${s.days_left} ${s.days_left === 1 ? "day" : "days"} left`;
  clear(
    container,
    pageHead(
      monthLabel(s.month),
      el("span", { class: "muted small" }, `${shortDate(s.from)} – ${shortDate(s.to)} · ${days}`),
    ),
    s.working
      ? el(
          "div",
          { class: "banner info" },
          icon("sparkle"),
          el(
            "span",
            null,
            "The AI is working on your latest transactions. This page updates when it's done.",
          ),
        )
      : null,
    allDone
      ? null
      : el(
          "details",
          { class: "card-box getting-started", open: !setup.imported },
          el("summary", null, "Getting started"),
          gettingStarted(setup),
        ),
    s.review > 0
      ? el(
          "a",
          { class: "banner action", href: "#/review" },
          icon("inbox"),
          el(
            "span",
            null,
            `${s.review} ${s.review === 1 ? "thing" : "things"} waiting for you in Review.`,
          ),
          icon("next"),
        )
      : null,
    hero(s),
    alerts(s.alerts),
    el(
      "div",
      { class: "grid2" },
      categoriesCard(s.top),
      el("div", { class: "stack" }, accountsCard(s), comingUpCard(s.upcoming)),
    ),
    el("div", { class: "grid2" }, aiCard(s.recent), noteCard(s.summary)),
  );
}
