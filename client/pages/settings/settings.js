// The settings page: the budget's settings (read-only for members who may not manage it), its
// people, where the data lives, the browser's sign-in sessions and the client's version.
import {
  api,
  budget,
  budgetApi,
  canManage,
  dataNotice,
  isAppHost,
  me,
  openBudget,
} from "../../src/api.js";
import { clear, el, icon, toast, when } from "../../src/ui.js";
import { errorLine, field, moneyText, ordinal, pageHead } from "../../src/format.js";
import { reload } from "../../src/frame.js";
import { settings as clientSettings } from "../../src/settings.js";
import { settingsBody, thresholdPercent } from "./settings-form.js";

export const appVersion = "1.0.0";

const external = (href, ...children) =>
  el("a", { href, target: "_blank", rel: "noopener noreferrer" }, ...children);

export async function settingsPage(container) {
  const current = budget;
  const values = current.settings;
  const disabled = !canManage();

  const check = (checked, label) => {
    const box = el("input", { type: "checkbox", checked, disabled });
    return { box, label: el("label", { class: "check" }, box, el("span", {}, label)) };
  };
  const aiAuto = check(
    values.ai_auto,
    "Let the AI make changes itself when it's sure enough (otherwise everything waits in Review)",
  );
  const percent = thresholdPercent(values.ai_threshold);
  const output = el("output", { class: "strong" }, `${percent}%`);
  const slider = el("input", {
    type: "range",
    min: 50,
    max: 99,
    step: 1,
    value: String(percent),
    "aria-label": "How sure the AI must be",
    disabled,
    oninput: () => (output.textContent = `${slider.value}%`),
  });
  const replan = check(
    values.replan,
    "When a category goes over budget, cover it from flexible categories (in the order set on the Budget page)",
  );
  const summaries = check(
    values.summaries,
    "Weekly and month-end notes on how the budget is doing",
  );
  const unexpected = el("input", {
    class: "input money-in narrow",
    inputmode: "decimal",
    autocomplete: "off",
    value: moneyText(values.unexpected_pence),
    disabled,
  });
  const lateDays = el("input", {
    class: "input narrow",
    type: "number",
    min: 0,
    max: 14,
    value: String(values.late_days),
    disabled,
  });
  const monthStart = el(
    "select",
    { class: "input narrow", disabled },
    Array.from({ length: 28 }, (_, i) =>
      el(
        "option",
        { value: String(i + 1), selected: i + 1 === values.month_start },
        ordinal(i + 1),
      ),
    ),
  );

  const [data, members, sessions] = await Promise.all([
    dataNotice(),
    budgetApi("GET", "/members").then(
      (answer) => answer?.members ?? [],
      () => [],
    ),
    api("GET", "/api/sessions").then(
      (answer) => (Array.isArray(answer) ? answer : (answer?.sessions ?? [])),
      () => [],
    ),
  ]);

  const error = errorLine();
  const save = async () => {
    try {
      const body = settingsBody({
        aiAuto: aiAuto.box.checked,
        threshold: slider.value,
        replan: replan.box.checked,
        summaries: summaries.box.checked,
        unexpected: unexpected.value,
        lateDays: lateDays.value,
        monthStart: monthStart.value,
      });
      await budgetApi("PUT", "/settings", body);
      await openBudget(current.id);
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    // Confirm once the redrawn page shows the saved values: that page is the one to go on with.
    await reload();
    toast("Saved.");
  };

  clear(
    container,
    pageHead("Settings"),
    el(
      "section",
      { class: "card-box" },
      el("h2", {}, icon("sparkle", 18), " The AI"),
      !current.ai &&
        el(
          "div",
          { class: "banner" },
          icon("alert"),
          el(
            "span",
            {},
            "The AI isn't available on this server right now: everything waits for you in Review.",
          ),
        ),
      aiAuto.label,
      field(
        "How sure it must be",
        el("div", { class: "range" }, slider, output),
        "Higher: fewer automatic changes, more in Review. Every change can be undone in the AI log.",
      ),
      replan.label,
      field("Point out unplanned spending of at least (£)", unexpected),
      field("Flag a planned payment as late after (days)", lateDays),
      summaries.label,
    ),
    el(
      "section",
      { class: "card-box" },
      el("h2", {}, "Budget month"),
      field(
        "Each budget month starts on the",
        monthStart,
        "e.g. your payday. Changes how every month is counted.",
      ),
    ),
    disabled
      ? el("p", { class: "muted" }, "Only this budget's owners and admins can change settings.")
      : el(
          "div",
          { class: "row end" },
          error,
          el("button", { type: "button", class: "btn", onclick: save }, "Save settings"),
        ),
    peopleSection(current, members, data.local),
    el(
      "section",
      { class: "card-box" },
      el("h2", {}, "Your data"),
      // What the service says about keeping the data, else the product's own promise.
      el(
        "p",
        { class: "muted" },
        data.notice ||
          "Payees, descriptions, notes, account names and uploaded statements are stored encrypted. Uploaded files are deleted after 90 days.",
      ),
      data.file &&
        el("p", { class: "muted data-file" }, "Database file: ", el("code", {}, data.file)),
      el(
        "div",
        { class: "row-wrap" },
        el(
          "a",
          { class: "btn ghost", href: "#/transactions" },
          icon("download", 18),
          "Export transactions (Transactions › Export)",
        ),
        // With local sign-in there is no Tarvel account: the data file above is everything.
        !data.local &&
          el(
            "a",
            {
              class: "btn ghost",
              href: clientSettings.accountPage,
              target: "_blank",
              rel: "noopener noreferrer",
            },
            "Download or delete everything (My Tarvel account)",
          ),
      ),
    ),
    !isAppHost() && sessions.length > 0 && sessionsSection(sessions),
    el(
      "p",
      { class: "muted small" },
      `Tarvel Budget ${appVersion} · `,
      external(`${me.website}/terms`, "Terms"),
      " · ",
      external(clientSettings.privacyPage, "Privacy"),
      " · ",
      external(clientSettings.cookiesPage, "Cookies"),
    ),
  );
}

function peopleSection(current, members, local) {
  if (current.personal) {
    return el(
      "section",
      { class: "card-box" },
      el("h2", {}, "People"),
      el(
        "p",
        { class: "muted" },
        "This is your personal budget: only you can see it. To share a budget with your household, make a household budget (top of the page › New household budget).",
      ),
    );
  }
  return el(
    "section",
    { class: "card-box" },
    el("h2", {}, "People"),
    el(
      "ul",
      { class: "plain" },
      members.map((member) =>
        el(
          "li",
          { class: "row" },
          el(
            "div",
            { class: "grow" },
            el("div", {}, `${member.name || member.email}${member.you ? " (you)" : ""}`),
            el("div", { class: "muted small" }, member.email),
          ),
          el("span", { class: "chip" }, member.role),
        ),
      ),
    ),
    // Local sign-in signs in one person only, so there is nobody to invite.
    local &&
      !current.manage_url &&
      el(
        "p",
        { class: "muted" },
        "Local sign-in has no accounts to invite people from: only you sign in here.",
      ),
    current.manage_url &&
      el(
        "a",
        {
          class: "btn ghost",
          href: current.manage_url,
          target: "_blank",
          rel: "noopener noreferrer",
        },
        "Invite or remove people (Tarvel Accounts)",
      ),
  );
}

function sessionsSection(sessions) {
  return el(
    "section",
    { class: "card-box" },
    el("h2", {}, "Where you're signed in"),
    el(
      "ul",
      { class: "plain" },
      sessions.map((session) =>
        el(
          "li",
          { class: "row" },
          el(
            "div",
            { class: "grow" },
            el("div", {}, `${session.label}${session.current ? " (this one)" : ""}`),
            el("div", { class: "muted small" }, when(session.last_used)),
          ),
          // A failed sign-out is left to the client's handler for uncaught failures.
          !session.current &&
            el(
              "button",
              {
                type: "button",
                class: "btn sm ghost",
                onclick: async () => {
                  await api("DELETE", `/api/sessions/${encodeURIComponent(session.id)}`);
                  reload();
                },
              },
              "Sign out",
            ),
        ),
      ),
    ),
  );
}
