// Account types in the order the type drop-down offers them, with their labels and list icons.
export const accountKinds = [
  { kind: "current", label: "Current account", icon: "bank" },
  { kind: "savings", label: "Savings", icon: "bank" },
  { kind: "credit", label: "Credit card", icon: "wallet" },
  { kind: "cash", label: "Cash", icon: "pound" },
  { kind: "loan", label: "Loan", icon: "bank" },
];

export function kindLabel(kind) {
  return accountKinds.find((k) => k.kind === kind)?.label ?? kind;
}

export function kindIcon(kind) {
  return accountKinds.find((k) => k.kind === kind)?.icon ?? "bank";
}

// "{type}{ · bank} · {count} transactions{ · latest date}" under an account's name.
export function accountLine(account, shortDate) {
  const bank = account.bank ? ` · ${account.bank}` : "";
  const count = `${account.count} ${account.count === 1 ? "transaction" : "transactions"}`;
  const latest = account.last_date ? ` · latest ${shortDate(account.last_date)}` : "";
  return `${kindLabel(account.kind)}${bank} · ${count}${latest}`;
}

// The total of the list: archived accounts are left out.
export function activeTotal(accounts) {
  return accounts.filter((a) => !a.archived).reduce((sum, a) => sum + a.balance, 0);
}
