// Boot and gates: from the loaded page to a usable budget, and the full-page screens.
import {
  api,
  ApiError,
  budget,
  budgetApi,
  canManage,
  dataNotice,
  invokeBridge,
  isAppHost,
  isDesktop,
  localSignIn,
  me,
  openBudget,
  pickBudgetId,
  setMe,
  setToken,
} from "./api.js";
import { errorLine, field, ordinal } from "./format.js";
import { runSignIn } from "./signin.js";
import { settings } from "./settings.js";
import { clear, el, toast } from "./ui.js";
import { startFrame, stopFrame } from "./frame.js";

// ---- Screens -----------------------------------------------------------------------------

function show(...content) {
  stopFrame();
  clear(document.getElementById("app"), ...content);
}

export function screenCard(...content) {
  return el(
    "main",
    { class: "signin" },
    el(
      "div",
      { class: "signin-card" },
      el("img", {
        src: "/img/tarvel-budget-light.svg",
        class: "logo light-only",
        alt: "Tarvel Budget",
      }),
      el("img", {
        src: "/img/tarvel-budget-dark.svg",
        class: "logo dark-only",
        alt: "Tarvel Budget",
      }),
      content,
    ),
  );
}

// Bridge failures are plain texts; everything else carries a message.
export function messageOf(error) {
  if (typeof error === "string") return error;
  return error?.message || String(error);
}

// With local sign-in there is no identity provider and no account to make: one button starts.
export async function signInScreen() {
  const local = await localSignIn();
  const error = errorLine();
  const attempt = async (signUp) => {
    error.textContent = "";
    try {
      await runSignIn(signUp);
      if (isAppHost()) window.location.reload();
    } catch (failure) {
      error.textContent = messageOf(failure);
    }
  };
  show(
    screenCard(
      el("h1", null, "A budget that keeps itself on track"),
      el(
        "p",
        { class: "muted" },
        "Plan your money, import your bank statements, and let the AI sort, match and check every transaction, then adjust the plan when something unexpected comes up.",
      ),
      el(
        "button",
        { type: "button", class: "btn big", onclick: () => attempt(false) },
        local ? "Start" : "Sign in with Tarvel ID",
      ),
      !local &&
        el(
          "button",
          { type: "button", class: "btn ghost big", onclick: () => attempt(true) },
          "Create a free Tarvel ID",
        ),
      error,
    ),
  );
}

export function unreachableScreen() {
  window.addEventListener("online", () => window.location.reload(), { once: true });
  show(
    screenCard(
      el("h1", null, "Can't reach Tarvel Budget"),
      el("p", { class: "muted" }, "Check your connection and try again."),
      el(
        "button",
        { type: "button", class: "btn big", onclick: () => window.location.reload() },
        "Try again",
      ),
    ),
  );
}

export function noBudgetScreen() {
  show(
    screenCard(
      el("h1", null, "No budget yet"),
      el(
        "p",
        { class: "muted" },
        "Tarvel Accounts didn't return your personal organisation. Try again in a minute.",
      ),
    ),
  );
}

export function fatalScreen(error) {
  show(
    screenCard(
      el("h1", null, "Something went wrong"),
      el("p", { class: "muted" }, messageOf(error)),
      el(
        "button",
        { type: "button", class: "btn big", onclick: () => window.location.reload() },
        "Try again",
      ),
    ),
  );
}

export function budgetPicker() {
  const list = me?.budgets ?? [];
  if (list.length < 2) return null;
  const select = el(
    "select",
    {
      class: "input",
      onchange: async () => {
        await openBudget(select.value);
        await gate();
      },
    },
    list.map((b) => el("option", { value: b.id, selected: b.id === budget?.id }, b.name)),
  );
  if (budget) select.value = budget.id;
  return field("Budget", select);
}

// The data point says what the service itself says about keeping the data; a service that
// says nothing keeps the product's own promises.
function termsText({ notice, local }) {
  const point = (lead, text) => el("li", null, el("strong", null, lead), text);
  const privacy = settings.privacyPage;
  return el(
    "div",
    { class: "terms", tabindex: "0", "aria-label": "Terms" },
    el("p", null, "Tarvel Budget helps you plan and track your money. Please read these points:"),
    el(
      "ul",
      null,
      point(
        "Not financial advice. ",
        "Tarvel Budget, its forecasts and its AI are tools to help you see your own figures. They don't give regulated financial, tax or debt advice. Check anything important yourself.",
      ),
      point(
        "The AI can be wrong. ",
        "It sorts, matches and re-plans automatically only when it's sure enough (you choose how sure), every change is logged and can be undone, and anything it isn't sure about waits for you in Review.",
      ),
      notice
        ? point("Where your data is kept. ", notice)
        : point(
            "Your data stays with Tarvel. ",
            "Statements are read by Tarvel's own AI on our own servers in the UK. Payees, descriptions, notes, account names and uploaded files are stored encrypted. Uploaded files are deleted after 90 days.",
          ),
      point(
        "Read-only. ",
        "Tarvel Budget never moves money and never asks for your online banking password.",
      ),
      point(
        "Shared budgets. ",
        "Everyone in a household budget sees everything in it. Its owners and admins change the plan; members can add and sort transactions.",
      ),
      el(
        "li",
        null,
        local
          ? "Everything stays in one file on this computer: export your transactions at any time from Transactions › Export, or delete the file to remove it all. Privacy: "
          : "Download or delete your data at any time from your Tarvel account. Privacy: ",
        el(
          "a",
          { href: privacy, target: "_blank", rel: "noopener noreferrer" },
          privacy.replace(/^[a-z][a-z0-9+.-]*:\/\//i, ""),
        ),
        ".",
      ),
    ),
  );
}

export function termsScreen(service = { notice: "", local: false }) {
  const error = errorLine();
  const heading = budget.personal ? "Before you start" : `Before you start: ${budget.name}`;
  const manage = canManage();
  const box = el("input", { type: "checkbox", id: "terms-ok" });
  const accept = async () => {
    error.textContent = "";
    try {
      await budgetApi("POST", "/terms", { accept: box.checked });
      await openBudget(budget.id);
      await gate();
    } catch (failure) {
      error.textContent = messageOf(failure);
    }
  };
  show(
    screenCard(
      el("h1", null, heading),
      budgetPicker(),
      termsText(service),
      manage
        ? el(
            "label",
            { class: "check" },
            box,
            el("span", null, "I accept the Tarvel Budget terms for this budget."),
          )
        : el("p", { class: "muted" }, "Ask this budget's owner to accept the terms first."),
      manage && el("button", { type: "button", class: "btn big", onclick: accept }, "Continue"),
      error,
    ),
  );
}

export function setupScreen() {
  if (!canManage()) {
    show(
      screenCard(
        el("h1", null, "Almost ready"),
        el("p", { class: "muted" }, "This budget's owner hasn't set it up yet."),
        budgetPicker(),
      ),
    );
    return;
  }
  const error = errorLine();
  const day = el(
    "select",
    { class: "input" },
    Array.from({ length: 28 }, (_, i) =>
      el(
        "option",
        { value: String(i + 1), selected: i === 0 },
        i === 0 ? "1st (calendar months)" : ordinal(i + 1),
      ),
    ),
  );
  const starter = el("input", { type: "checkbox", checked: true });
  const create = async () => {
    error.textContent = "";
    try {
      await budgetApi("POST", "/setup", {
        month_start: Number(day.value),
        starter: starter.checked,
      });
      await openBudget(budget.id);
      window.location.hash = "#/accounts?new=1";
      await gate();
    } catch (failure) {
      error.textContent = messageOf(failure);
    }
  };
  show(
    screenCard(
      el("h1", null, "Set up your budget"),
      el("p", { class: "muted" }, "Two quick choices. You can change both later in Settings."),
      field(
        "Your budget month starts on",
        day,
        "Paid on the 25th? Start your month then, so each month runs payday to payday.",
      ),
      el(
        "label",
        { class: "check" },
        starter,
        el(
          "span",
          null,
          "Start with a set of UK household categories (bills, groceries, eating out and so on).",
        ),
      ),
      el("button", { type: "button", class: "btn big", onclick: create }, "Create my budget"),
      error,
    ),
  );
}

// ---- Gate, boot and sign-out -------------------------------------------------------------

export async function gate() {
  if (!budget.terms) termsScreen(await dataNotice());
  else if (!budget.set_up) setupScreen();
  else startFrame(signOut);
}

export async function boot() {
  let answer;
  try {
    answer = await api("GET", "/api/me");
  } catch (error) {
    if (error instanceof ApiError && error.status === 401) await signInScreen();
    else unreachableScreen();
    return;
  }
  if (!answer || answer.signedIn === false) {
    await signInScreen();
    return;
  }
  setMe(answer);
  const id = pickBudgetId();
  if (!id) {
    noBudgetScreen();
    return;
  }
  await openBudget(id);
  await gate();
  if (isDesktop()) {
    try {
      invokeBridge("app_ready").catch(() => {});
    } catch {
      // The shell not answering is no reason to stop.
    }
  }
}

export async function signOut() {
  let target = "/";
  try {
    const answer = await api("POST", "/auth/logout");
    if (answer && typeof answer.redirect === "string" && answer.redirect) target = answer.redirect;
  } catch {
    target = "/";
  }
  setToken("");
  if (isAppHost()) window.location.reload();
  else window.location.assign(target);
}

// Installs the handler that shows escaped service errors, then boots.
export function start() {
  window.addEventListener("unhandledrejection", (event) => {
    if (event.reason instanceof ApiError) toast(event.reason.message);
  });
  return boot().catch(fatalScreen);
}
