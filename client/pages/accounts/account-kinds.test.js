import { describe, expect, it } from "vitest";
import { accountLine, activeTotal, kindIcon, kindLabel } from "./account-kinds.js";

const shortDate = (d) => `<${d}>`;

describe("accountLine", () => {
  it.each([
    [
      { kind: "current", bank: "Monzo", count: 1, last_date: "2025-03-03" },
      "Current account · Monzo · 1 transaction · latest <2025-03-03>",
    ],
    [{ kind: "cash", bank: "", count: 0 }, "Cash · 0 transactions"],
    [{ kind: "pension", count: 12 }, "pension · 12 transactions"],
  ])("%o", (account, line) => {
    expect(accountLine(account, shortDate)).toBe(line);
  });
});

describe("kinds", () => {
  it.each([
    ["current", "Current account", "bank"],
    ["savings", "Savings", "bank"],
    ["credit", "Credit card", "wallet"],
    ["cash", "Cash", "pound"],
    ["loan", "Loan", "bank"],
    ["isa", "isa", "bank"],
  ])("%s", (kind, label, iconName) => {
    expect(kindLabel(kind)).toBe(label);
    expect(kindIcon(kind)).toBe(iconName);
  });
});

describe("activeTotal", () => {
  it("leaves archived accounts out", () => {
    const list = [
      { balance: 1000, archived: false },
      { balance: -250, archived: false },
      { balance: 99999, archived: true },
    ];
    expect(activeTotal(list)).toBe(750);
  });
});
