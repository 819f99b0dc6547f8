// The words and order of the review page, kept apart from the page so they can be checked alone.

export const reviewKindTitles = {
  categorise: "Categories to check",
  match: "Payments of planned items",
  transfer: "Transfers",
  duplicate: "Possible duplicates",
  planned_new: "New regular payments",
  planned_update: "Price changes",
  budget_move: "Re-planning",
  verify: "Balance checks",
};

export const reviewSectionOrder = [
  "budget_move",
  "verify",
  "duplicate",
  "planned_new",
  "planned_update",
  "match",
  "transfer",
  "categorise",
];

// Kinds whose section offers "Approve all" once it holds two or more entries.
const APPROVE_ALL = new Set(["categorise", "match", "transfer"]);

// The changes grouped by kind, in the order of the sections: kinds the page does not know come
// first, in the order they first appear; the known ones follow in their set order.
export function reviewSections(changes) {
  const byKind = new Map();
  for (const change of changes) {
    if (!byKind.has(change.kind)) byKind.set(change.kind, []);
    byKind.get(change.kind).push(change);
  }
  return [...byKind.keys()]
    .sort((a, b) => reviewSectionOrder.indexOf(a) - reviewSectionOrder.indexOf(b))
    .map((kind) => ({ kind, changes: byKind.get(kind) }));
}

export function sectionTitle(kind, count) {
  const title = Object.hasOwn(reviewKindTitles, kind) ? reviewKindTitles[kind] : kind;
  return `${title} (${count})`;
}

export function offersApproveAll(kind, count) {
  return APPROVE_ALL.has(kind) && count >= 2;
}

// "87% sure", or nothing when no certainty applies.
export function sureText(confidence) {
  if (confidence === null || confidence === undefined) return null;
  return `${Math.round(confidence * 100)}% sure`;
}

// The payee, or the description when there is no payee.
export function payeeText(tx) {
  return tx?.payee || tx?.description || "";
}

// What "OK" sends for a proposed category: nothing when the choice is still the proposal,
// otherwise the chosen category, or null for "No category".
export function categoriseBody(chosen, proposed) {
  if (chosen === proposed) return undefined;
  return { category_id: chosen || null };
}

// The labels of an entry's two answers, turning down and approving; a category to check is
// corrected in its category choice, so it has only "OK". Every kind without answers of its own
// is answered "No" or "Yes".
export function reviewActions(kind) {
  switch (kind) {
    case "categorise":
      return [null, "OK"];
    case "duplicate":
      return ["Keep both", "Same one: remove the new copy"];
    case "verify":
      return ["Check the account", "Got it"];
    case "budget_move":
      return ["No", "Re-plan"];
    default:
      return ["No", "Yes"];
  }
}
