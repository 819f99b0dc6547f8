// The AI log: what the AI, the plan matching and the automatic checks did, newest as the
// service orders them, with a filter by kind and "Undo" for changes that can be taken back.
import { budget, budgetApi } from "../../src/api.js";
import { clear, confirmBox, el, icon, toast, when } from "../../src/ui.js";
import { pageHead } from "../../src/format.js";
import { reload } from "../../src/frame.js";
import {
  actorOf,
  changesPath,
  logAction,
  logAddress,
  logIntro,
  logKinds,
  logMeta,
  undoBlockedText,
} from "./log-text.js";
import { pageStamp } from "./page-stamp.js";
import { param } from "../shared/query-param.js";

export async function logPage(container, query) {
  const here = pageStamp();
  const kind = param(query, "kind");
  const { changes = [] } = (await budgetApi("GET", changesPath(kind))) ?? {};

  const filter = el(
    "select",
    {
      class: "input narrow",
      "aria-label": "Show",
      onchange: () => (window.location.hash = logAddress(filter.value)),
    },
    logKinds.map(([value, label]) => el("option", { value }, label)),
  );
  // A kind the filter does not list still filters the entries; the filter then shows its first.
  filter.value = logKinds.some(([value]) => value === kind) ? kind : "";

  clear(
    container,
    pageHead("AI log", filter),
    el("p", { class: "muted" }, logIntro(budget?.settings)),
    changes.length
      ? el(
          "ul",
          { class: "plain log-list" },
          changes.map((change) => logItem(change, here)),
        )
      : el("div", { class: "empty" }, icon("sparkle", 40), el("p", null, "Nothing here yet.")),
  );
}

function logItem(change, here) {
  const actor = actorOf(change.actor);
  const action = logAction(change);
  const blocked = undoBlockedText(change);
  return el(
    "li",
    { class: `log-item ${change.status}` },
    el("span", { class: "log-icon" }, icon(actor.icon, 18)),
    el(
      "div",
      { class: "grow" },
      el("div", null, change.data?.summary ?? ""),
      change.data?.reason && el("div", { class: "small muted" }, change.data.reason),
      el("div", { class: "small muted" }, logMeta(change, when(change.at))),
      blocked && el("div", { class: "small muted undo-blocked" }, blocked),
    ),
    action === "undo" &&
      el(
        "button",
        { type: "button", class: "btn ghost sm", onclick: () => undo(change, here) },
        "Undo",
      ),
    action === "review" && el("a", { class: "btn ghost sm", href: "#/review" }, "Review"),
  );
}

async function undo(change, here) {
  if (change.kind === "budget_move") {
    const sure = await confirmBox(
      "Undo this re-plan? The categories go back to their amounts before it.",
      "Undo",
    );
    if (!sure || !here()) return;
  }
  try {
    await budgetApi("POST", `/changes/${encodeURIComponent(change.id)}/undo`);
  } catch (failure) {
    if (here()) toast(failure?.message || String(failure));
    return;
  }
  if (!here()) return;
  toast("Undone.");
  reload();
}
