// The application frame: top bar, side navigation, the hash router and the activity poll.
import { api, budget, budgetApi, localSignIn, me, openBudget, setMe } from "./api.js";
import { settings } from "./settings.js";
import { clear, el, icon, iconBtn, initials, menu, promptBox, toast } from "./ui.js";
import { gate } from "./gate.js";
import { homePage } from "../pages/home/home.js";
import { transactionsPage } from "../pages/transactions/transactions.js";
import { budgetPage } from "../pages/budget/budget.js";
import { planPage } from "../pages/plan/plan.js";
import { forecastPage } from "../pages/forecast/forecast.js";
import { importPage } from "../pages/import/import.js";
import { reviewPage } from "../pages/ai/review.js";
import { logPage } from "../pages/ai/log.js";
import { rulesPage } from "../pages/ai/rules.js";
import { accountsPage } from "../pages/accounts/accounts.js";
import { settingsPage } from "../pages/settings/settings.js";

export const pageTable = [
  { id: "home", label: "Home", icon: "home", page: homePage },
  { id: "transactions", label: "Transactions", icon: "list2", page: transactionsPage },
  { id: "budget", label: "Budget", icon: "pound", page: budgetPage },
  { id: "plan", label: "Plan", icon: "calendar", page: planPage },
  { id: "forecast", label: "Forecast", icon: "chart", page: forecastPage },
  { id: "import", label: "Import", icon: "upload", page: importPage },
  { id: "review", label: "Review", icon: "inbox", page: reviewPage },
  { id: "log", label: "AI log", icon: "sparkle", page: logPage },
  { id: "rules", label: "Rules", icon: "filter", page: rulesPage },
  { id: "accounts", label: "Accounts", icon: "bank", page: accountsPage },
  { id: "settings", label: "Settings", icon: "settings", page: settingsPage },
];

// Pages that show what the AI did: when it finishes they are drawn again.
const AI_PAGES = new Set(["home", "transactions", "review", "log", "budget"]);

export const POLL_MS = 15_000;
export const LOADING_DELAY_MS = 150;

const frame = {
  signOut: null,
  main: null,
  side: null,
  badge: null,
  aiDot: null,
  renders: 0,
  timer: null,
  live: false,
  // Goes up whenever the frame is torn down (also before each rebuild): a poll answered after
  // the frame it was asked for, and so its budget, has gone must not fill the next one.
  builds: 0,
};

// ---- Addresses ---------------------------------------------------------------------------

export function currentRoute(hash = window.location.hash) {
  let rest = hash.startsWith("#") ? hash.slice(1) : hash;
  if (rest.startsWith("/")) rest = rest.slice(1);
  const q = rest.indexOf("?");
  if (q >= 0) rest = rest.slice(0, q);
  return rest || "home";
}

// The query between the first "?" and any second "?".
export function routeQuery(hash = window.location.hash) {
  const parts = hash.split("?");
  return new URLSearchParams(parts.length > 1 ? parts[1] : "");
}

export function badgeText(count) {
  return count > 99 ? "99+" : String(count);
}

// ---- Frame -------------------------------------------------------------------------------

function openWindow(address) {
  window.open(address, "_blank", "noopener,noreferrer");
}

function closeNav() {
  document.body.classList.remove("nav-open");
}

// Escape closes the narrow screen's navigation, as a click on the scrim does; the focus goes
// back to the menu button when it was in the navigation, which is now out of sight.
function navKeys(event) {
  if (event.key !== "Escape" || !document.body.classList.contains("nav-open")) return;
  const inside = frame.side?.contains(document.activeElement);
  closeNav();
  if (inside) document.querySelector(".topbar .ibtn.only-narrow")?.focus();
}

async function avatarMenu(anchor) {
  // With local sign-in there is no Tarvel account page: the person's own name leads to Settings.
  const local = await localSignIn();
  menu(anchor, [
    local
      ? { label: me?.name || "", icon: "people", run: () => (window.location.hash = "#/settings") }
      : {
          label: me?.email || me?.name || "",
          icon: "people",
          run: () => openWindow(settings.accountPage),
        },
    { label: "Settings", icon: "settings", run: () => (window.location.hash = "#/settings") },
    { label: "About Tarvel Budget", icon: "bulb", run: () => openWindow(me?.website) },
    "-",
    { label: "Sign out", icon: "signout", run: () => frame.signOut?.() },
  ]);
}

export function budgetMenu(anchor) {
  const items = (me?.budgets ?? []).map((b) => ({
    label: b.personal ? b.name : `${b.name} (household)`,
    icon: b.personal ? "wallet" : "people",
    checked: b.id === budget?.id,
    run: async () => {
      await openBudget(b.id);
      await gate();
    },
  }));
  menu(anchor, [
    ...items,
    "-",
    { label: "New household budget…", icon: "plus", run: newHousehold },
  ]);
}

export async function newHousehold() {
  const name = await promptBox("Name of the household budget", "", "Create", "e.g. Our house");
  if (!name) return;
  const created = await api("POST", "/api/households", { name });
  setMe(await api("GET", "/api/me"));
  await openBudget(created.id);
  toast(
    (await localSignIn())
      ? "Household created."
      : "Household created. Invite people to it in Tarvel Accounts (Settings › People).",
  );
  await gate();
}

function drawSide() {
  const route = currentRoute();
  const links = pageTable.map((p) => {
    const on = p.id === route;
    return el(
      "a",
      {
        class: on ? "side-link on" : "side-link",
        href: `#/${p.id}`,
        "aria-current": on ? "page" : null,
        onclick: closeNav,
      },
      icon(p.icon, 20),
      el("span", { class: "side-label" }, p.label),
      p.id === "review" && el("span", { class: "count", id: "side-review" }),
    );
  });
  const foot = budget?.personal ? "Personal budget" : `Household · ${budget?.role ?? ""}`;
  const count = frame.side?.querySelector("#side-review")?.textContent ?? "";
  clear(frame.side, links, el("hr"), el("div", { class: "side-foot muted small" }, foot));
  frame.side.querySelector("#side-review").textContent = count;
}

export function startFrame(signOut) {
  stopFrame();
  frame.signOut = signOut;
  frame.live = true;
  frame.main = el("main", { class: "main", id: "main", tabindex: "-1" });
  frame.side = el("nav", { class: "side", "aria-label": "Pages" });
  frame.badge = el("span", { class: "badge", hidden: true });
  frame.aiDot = el(
    "span",
    { class: "ai-dot", title: "The AI is working on your budget", hidden: true },
    icon("sparkle", 16),
    el("span", { class: "only-wide" }, "AI working"),
  );
  const budgetBtn = el(
    "button",
    {
      type: "button",
      class: "budget-btn",
      "aria-label": "Switch budget",
      onclick: () => budgetMenu(budgetBtn),
    },
    el("span", { class: "budget-name" }, budget?.name ?? ""),
    icon("down", 16),
  );
  const avatar = el(
    "button",
    {
      type: "button",
      class: "avatar",
      title: me?.name ?? "",
      "aria-label": "Your account",
      onclick: () => avatarMenu(avatar),
    },
    initials(me?.name, me?.email),
  );
  const logo = (src, cls) => el("img", { src, class: cls, alt: "Tarvel Budget" });
  clear(
    document.getElementById("app"),
    el(
      "a",
      {
        class: "skip",
        href: "#main",
        onclick: (event) => {
          event.preventDefault();
          frame.main.focus();
        },
      },
      "Skip to content",
    ),
    el(
      "header",
      { class: "topbar" },
      iconBtn("menu", "Menu", () => document.body.classList.toggle("nav-open"), {
        class: "only-narrow",
      }),
      el(
        "a",
        { class: "brand", href: "#/home", "aria-label": "Tarvel Budget home" },
        logo("/img/tarvel-budget-light.svg", "logo light-only"),
        logo("/img/tarvel-budget-dark.svg", "logo dark-only"),
        logo("/img/budget-icon.svg", "logo-mark"),
      ),
      budgetBtn,
      el(
        "div",
        { class: "top-right" },
        frame.aiDot,
        el(
          "a",
          { class: "ibtn review-link", href: "#/review", title: "Review", "aria-label": "Review" },
          icon("inbox", 20),
          frame.badge,
        ),
        avatar,
      ),
    ),
    el(
      "div",
      { class: "body" },
      frame.side,
      el("div", { class: "scrim", onclick: closeNav }),
      frame.main,
    ),
  );
  drawSide();
  window.addEventListener("hashchange", renderPage);
  document.addEventListener("keydown", navKeys);
  renderPage();
  frame.timer = setInterval(pollActivity, POLL_MS);
  pollActivity();
}

// Ends routing and polling when another screen replaces the frame.
export function stopFrame() {
  frame.live = false;
  frame.builds += 1;
  window.removeEventListener("hashchange", renderPage);
  document.removeEventListener("keydown", navKeys);
  if (frame.timer) clearInterval(frame.timer);
  frame.timer = null;
  frame.renders += 1;
  closeNav();
}

// ---- Router ------------------------------------------------------------------------------

// Whether the render with this token is still the one the router wants on screen: no later
// render has started and the frame has not been replaced.
function isLatest(token) {
  return frame.live && token === frame.renders;
}

// Pages are called with their container, the address's query and `isCurrent`, which tells
// whether their render is still the latest. A page that finishes after the router has moved
// on (another page, a reload, another budget) has its container dropped; anything it would do
// outside its container (open a dialog, change the address, show a toast) it does only while
// `isCurrent()` is true.
export async function renderPage() {
  if (!frame.live) return;
  const token = ++frame.renders;
  const isCurrent = () => isLatest(token);
  const route = currentRoute();
  const entry = pageTable.find((p) => p.id === route) ?? pageTable[0];
  drawSide();
  document.title = `${entry.label} · Tarvel Budget`;
  const container = el("div", { class: "page" });
  const loading = setTimeout(() => {
    if (isCurrent()) {
      clear(frame.main, el("p", { class: "loading", "aria-busy": "true" }, "Loading…"));
    }
  }, LOADING_DELAY_MS);
  try {
    await entry.page(container, routeQuery(), isCurrent);
  } catch (error) {
    clear(
      container,
      el(
        "div",
        { class: "empty" },
        icon("alert", 40),
        el("p", null, error?.message || String(error)),
        el("button", { type: "button", class: "btn", onclick: () => renderPage() }, "Try again"),
      ),
    );
  }
  clearTimeout(loading);
  if (!isCurrent()) return;
  clear(frame.main, container);
  frame.main.scrollTop = 0;
  pollActivity();
}

export function reload() {
  return renderPage();
}

// ---- Activity poll -----------------------------------------------------------------------

export async function pollActivity() {
  if (!frame.live || !budget) return;
  const build = frame.builds;
  const asked = budget.id;
  let review;
  let jobs;
  try {
    [review, jobs] = await Promise.all([
      budgetApi("GET", "/review/count"),
      budgetApi("GET", "/jobs"),
    ]);
  } catch {
    return;
  }
  if (!frame.live || frame.builds !== build || budget?.id !== asked) return;
  const count = Number(review?.count) || 0;
  frame.badge.hidden = count === 0;
  frame.badge.textContent = count === 0 ? "" : badgeText(count);
  const side = document.getElementById("side-review");
  if (side) side.textContent = count === 0 ? "" : String(count);
  const wasWorking = !frame.aiDot.hidden;
  const working = Boolean(jobs?.working);
  frame.aiDot.hidden = !working;
  if (wasWorking && !working && AI_PAGES.has(currentRoute())) {
    toast("The AI has finished looking at your budget.");
    renderPage();
  }
}
