// The import page's words: kind and state labels, the column roles, and the texts built from an
// import's counts.

export const importKindLabels = { csv: "CSV", ofx: "OFX", qif: "QIF", pdf: "PDF" };

export const importStatusLabels = {
  reading: { label: "Reading", chip: "chip" },
  mapping: { label: "Needs its columns", chip: "chip warn" },
  check: { label: "Needs a look", chip: "chip warn" },
  done: { label: "Added", chip: "chip good-chip" },
  failed: { label: "Failed", chip: "chip warn" },
  undone: { label: "Undone", chip: "chip" },
  discarded: { label: "Thrown away", chip: "chip" },
};

export function importKindLabel(kind) {
  return Object.hasOwn(importKindLabels, kind) ? importKindLabels[kind] : String(kind ?? "");
}

export function importStatusLabel(status) {
  return Object.hasOwn(importStatusLabels, status)
    ? importStatusLabels[status].label
    : String(status ?? "");
}

export function importStatusChip(status) {
  return Object.hasOwn(importStatusLabels, status) ? importStatusLabels[status].chip : "chip";
}

// The column roles of a CSV file, in the order of the form's drop-downs.
export const mappingRoles = [
  { key: "date", label: "Date", none: "Choose…" },
  { key: "payee", label: "Payee / name", none: "None" },
  { key: "description", label: "Description / reference", none: "None" },
  { key: "amount", label: "Amount (one column, signed)", none: "None" },
  { key: "debit", label: "Money out", none: "None" },
  { key: "credit", label: "Money in", none: "None" },
  { key: "balance", label: "Balance", none: "None" },
];

// The upload's address under the budget: the account id and the file name both encoded, so
// that neither can change the request.
export function uploadPath(accountId, fileName) {
  return `/imports?account=${encodeURIComponent(accountId)}&name=${encodeURIComponent(fileName)}`;
}

// "{added} added. The AI is sorting them now.", with the duplicates before the full stop when
// there were any.
export function addedToast(stats, withDuplicates = true) {
  const added = stats?.added ?? 0;
  const duplicates = withDuplicates ? Number(stats?.duplicates) || 0 : 0;
  const already = duplicates ? `, ${duplicates} already there` : "";
  return `${added} added${already}. The AI is sorting them now.`;
}

export function transactionsFact(stats) {
  const n = (key) => Number(stats?.[key]) || 0;
  const possible = n("possible");
  const extra = possible
    ? `, ${possible} possible duplicate${possible === 1 ? "" : "s"} (in Review)`
    : "";
  return `${n("rows")} in the file: ${n("added")} added, ${n("duplicates")} already in your budget${extra}`;
}

// True only when the statement check found balances and the rows agreed with them: a statement
// with nothing to check is no success.
export function checkPassed(check) {
  return check?.ok === true && check.checked !== false;
}
