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
  // The checks' and the AI's other proposals, named as the AI log names them, so every section
  // heading reads the same way.
  unexpected: "Unexpected spending",
  rule_learned: "Rules learned",
  summary: "Notes",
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

// What each answer means, said where the answer is (as the button's description), and what was
// done, said once it is done: [meaning of turning down, meaning of approving, done on turning
// down, done on approving].
const ANSWERS = {
  categorise: [null, "Use the chosen category", null, "Category saved."],
  match: [
    "No: it doesn't pay this planned item",
    "Yes: it pays this planned item",
    "Left unmatched.",
    "Matched to the plan.",
  ],
  transfer: [
    "No: keep them as money out and money in",
    "Yes: money moved between your own accounts",
    "Kept as money out and money in.",
    "Marked as a transfer.",
  ],
  duplicate: [
    "Keep both: they are two payments",
    "Remove the new copy: it is the same payment",
    "Kept both.",
    "New copy removed.",
  ],
  planned_new: [
    "No: leave it out of the plan",
    "Yes: add it to the plan",
    "Left out of the plan.",
    "Added to the plan.",
  ],
  planned_update: [
    "No: keep the planned amount",
    "Yes: use the new amount in the plan",
    "The planned amount stays.",
    "The plan has the new amount.",
  ],
  budget_move: [
    "No: leave the amounts as they are",
    "Re-plan: move these amounts",
    "Amounts left as they are.",
    "Re-planned.",
  ],
  verify: [null, "Got it: the account has been checked", null, "Noted."],
  unexpected: ["No: not worth pointing out", "Yes: I know about it", "Turned down.", "Noted."],
  rule_learned: ["No: forget this rule", "Yes: keep this rule", "Rule turned down.", "Rule kept."],
};
const OTHER_ANSWERS = ["No: turn it down", "Yes: approve it", "Turned down.", "Approved."];

// { no, yes } for a kind: each answer's meaning (`means`) and what to say once done (`done`).
export function answerWords(kind) {
  const [noMeans, yesMeans, noDone, yesDone] = Object.hasOwn(ANSWERS, kind)
    ? ANSWERS[kind]
    : OTHER_ANSWERS;
  return { no: { means: noMeans, done: noDone }, yes: { means: yesMeans, done: yesDone } };
}
