// The words of the rules page and its editor, kept apart so they can be checked alone.

export const ruleOps = [
  ["contains", "contains"],
  ["starts", "starts with"],
  ["equals", "is exactly"],
];

export const ruleDirections = [
  ["any", "In or out"],
  ["out", "Money out"],
  ["in", "Money in"],
];

// The direction a rule's amount bounds stand for; other bounds read as no direction.
export function ruleDirection(rule) {
  if (rule?.amount_max === -1) return "out";
  if (rule?.amount_min === 1) return "in";
  return "any";
}

export function opLabel(op) {
  return ruleOps.find(([key]) => key === op)?.[1] ?? op;
}

// The rule's test: "Payee or description contains “TESCO” (money out)".
export function ruleTest(rule) {
  const direction = { out: " (money out)", in: " (money in)", any: "" }[ruleDirection(rule)];
  return `Payee or description ${opLabel(rule.op)} \u201c${rule.text}\u201d${direction}`;
}

export function timesText(n) {
  return n === 1 ? `${n} time` : `${n} times`;
}

// " · learned · used 3 times"
export function ruleUse(rule) {
  const source = rule.source === "learned" ? "learned" : "yours";
  return ` · ${source} · used ${timesText(rule.hits ?? 0)}`;
}

// The toast after a changed rule was applied again, or nothing when it touched none.
export function appliedToast(applied) {
  if (!applied) return null;
  return `Used on ${applied} ${applied === 1 ? "transaction" : "transactions"}.`;
}
