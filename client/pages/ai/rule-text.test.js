import { describe, expect, it } from "vitest";
import { appliedToast, ruleDirection, ruleTest, ruleUse } from "./rule-text.js";

const rule = (fields) => ({
  text: "TESCO",
  op: "contains",
  amount_max: null,
  amount_min: null,
  source: "user",
  hits: 0,
  ...fields,
});

describe("rule texts", () => {
  it.each([
    [{ amount_max: -1 }, "out", "Payee or description contains \u201cTESCO\u201d (money out)"],
    [
      { amount_min: 1, op: "starts" },
      "in",
      "Payee or description starts with \u201cTESCO\u201d (money in)",
    ],
    [{ op: "equals" }, "any", "Payee or description is exactly \u201cTESCO\u201d"],
    [
      { amount_max: -500, amount_min: 1 },
      "in",
      "Payee or description contains \u201cTESCO\u201d (money in)",
    ],
    [
      { amount_max: -500, amount_min: 200 },
      "any",
      "Payee or description contains \u201cTESCO\u201d",
    ],
    [{ op: "regex", text: " Co-op " }, "any", "Payee or description regex \u201c Co-op \u201d"],
  ])("%o opens as %s and reads %o", (fields, direction, text) => {
    expect(ruleDirection(rule(fields))).toBe(direction);
    expect(ruleTest(rule(fields))).toBe(text);
  });

  it("opens a new rule as in or out", () => {
    expect(ruleDirection(undefined)).toBe("any");
  });

  it.each([
    [{ source: "learned", hits: 1 }, " · learned · used 1 time"],
    [{ source: "user", hits: 0 }, " · yours · used 0 times"],
    [{ source: "", hits: 2 }, " · yours · used 2 times"],
    [{ source: "learned", hits: 21 }, " · learned · used 21 times"],
  ])("%o shows %o", (fields, text) => {
    expect(ruleUse(rule(fields))).toBe(text);
  });

  it.each([
    [0, null],
    [undefined, null],
    [1, "Used on 1 transaction."],
    [12, "Used on 12 transactions."],
  ])("applied to %o: %o", (applied, text) => {
    expect(appliedToast(applied)).toBe(text);
  });
});
