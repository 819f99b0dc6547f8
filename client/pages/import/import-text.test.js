import { describe, expect, it } from "vitest";
import {
  addedToast,
  checkPassed,
  importKindLabel,
  importStatusChip,
  importStatusLabel,
  transactionsFact,
  uploadPath,
} from "./import-text.js";

describe("import texts", () => {
  it("names the duplicates in the toast only when there were some", () => {
    expect(addedToast({ added: 4, duplicates: 0 })).toBe("4 added. The AI is sorting them now.");
    expect(addedToast({ added: 1, duplicates: 3 })).toBe(
      "1 added, 3 already there. The AI is sorting them now.",
    );
  });

  it("counts possible duplicates in the singular and plural, and reads a missing count as 0", () => {
    expect(transactionsFact({ rows: 5, added: 4, duplicates: 1, possible: 1 })).toBe(
      "5 in the file: 4 added, 1 already in your budget, 1 possible duplicate (in Review)",
    );
    expect(transactionsFact({ rows: 5, added: 3, possible: 2 })).toBe(
      "5 in the file: 3 added, 0 already in your budget, 2 possible duplicates (in Review)",
    );
    expect(transactionsFact({})).toBe("0 in the file: 0 added, 0 already in your budget");
  });

  it("shows unknown kinds and states as they come", () => {
    expect(importKindLabel("ofx")).toBe("OFX");
    expect(importKindLabel("xlsx")).toBe("xlsx");
    expect(importStatusLabel("check")).toBe("Needs a look");
    expect(importStatusLabel("toString")).toBe("toString");
    expect(importStatusChip("done")).toBe("chip good-chip");
    expect(importStatusChip("weird")).toBe("chip");
  });

  it("encodes the account id as well as the file name", () => {
    expect(uploadPath("a&b#c", "Tom & Jerry #1.csv")).toBe(
      "/imports?account=a%26b%23c&name=Tom%20%26%20Jerry%20%231.csv",
    );
  });

  it("calls a check a success only when there were balances to check", () => {
    expect(checkPassed({ ok: true, checked: true })).toBe(true);
    expect(checkPassed({ ok: true, checked: false })).toBe(false);
    expect(checkPassed({ ok: false, checked: true })).toBe(false);
    expect(checkPassed(undefined)).toBe(false);
  });
});
