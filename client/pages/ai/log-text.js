// The words of the AI log, kept apart from the page so they can be checked alone.
import { changeStatusLabel } from "../transactions/change-status.js";

export const logKinds = [
  ["", "Everything"],
  ["categorise", "Categories"],
  ["match", "Planned payments"],
  ["transfer", "Transfers"],
  ["budget_move", "Re-planning"],
  ["planned_new", "New regular payments"],
  ["planned_update", "Price changes"],
  ["unexpected", "Unexpected spending"],
  ["rule_learned", "Rules learned"],
  ["verify", "Balance checks"],
  ["summary", "Notes"],
];

export const undoableKinds = [
  "categorise",
  "match",
  "transfer",
  "budget_move",
  "planned_new",
  "planned_update",
];

export function actorOf(actor) {
  if (actor === "ai") return { icon: "sparkle", words: "AI" };
  if (actor === "plan") return { icon: "calendar", words: "Plan matching" };
  // Someone joined, left or changed role in a household budget.
  if (actor === "people") return { icon: "people", words: "People" };
  return { icon: "filter", words: "Rules and checks" };
}

// The service call for the entries. The kind comes from the address, so it is encoded: it
// can only ever be the kind, never another parameter of the call.
export function changesPath(kind) {
  const query = new URLSearchParams({ limit: "300" });
  if (kind) query.set("kind", kind);
  return `/changes?${query}`;
}

// The address for a choice of the filter.
export function logAddress(kind) {
  return kind ? `#/log?kind=${encodeURIComponent(kind)}` : "#/log";
}

export function logIntro(settings) {
  const percent = Math.round((settings?.ai_threshold ?? 0) * 100);
  const off =
    settings?.ai_auto === false ? " (turned off: everything waits for you in Review)" : "";
  return `What the AI and the automatic checks did. The AI acts on its own when it's at least ${percent}% sure${off}; you can undo any change.`;
}

// "{when} · {actor words}{certainty} · {status words}", the when part given already formatted.
export function logMeta(change, whenText) {
  const sure =
    change.actor === "ai" && change.confidence !== null && change.confidence !== undefined
      ? ` · ${Math.round(change.confidence * 100)}% sure`
      : "";
  return `${whenText} · ${actorOf(change.actor).words}${sure} · ${changeStatusLabel(change.status)}`;
}

// What an entry offers: "undo" for a change still in force of a kind that can be taken back,
// "review" for one waiting in Review, else nothing. A change whose undo can no longer work
// (the service says why in `undo_blocked`) offers nothing.
export function logAction(change) {
  if (
    (change.status === "applied" || change.status === "approved") &&
    undoableKinds.includes(change.kind)
  ) {
    return change.undo_blocked ? null : "undo";
  }
  if (change.status === "proposed") return "review";
  return null;
}

// Why an entry that could once be undone no longer can, or nothing.
export function undoBlockedText(change) {
  return logAction(change) === null &&
    (change.status === "applied" || change.status === "approved") &&
    undoableKinds.includes(change.kind)
    ? change.undo_blocked || null
    : null;
}
