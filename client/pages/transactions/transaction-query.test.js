import { describe, expect, it } from "vitest";
import {
  countText,
  filtersFromQuery,
  hasFilter,
  listQuery,
  signedAmount,
  transactionChange,
} from "./transaction-query.js";

describe("listQuery", () => {
  it("keeps the filters' order, skips empty ones and ends with limit and offset", () => {
    const filters = filtersFromQuery(
      new URLSearchParams("import=i9&to=2025-03-31&q=tesco&account=a1&category=none&review="),
    );
    expect(listQuery(filters, 0)).toBe(
      "account=a1&category=none&q=tesco&to=2025-03-31&import=i9&limit=200&offset=0",
    );
  });

  it("form-encodes what the user typed", () => {
    const filters = filtersFromQuery({ q: "fish & chips=£5", planned: "p 1" });
    expect(listQuery(filters, 400)).toBe(
      "q=fish+%26+chips%3D%C2%A35&planned=p+1&limit=200&offset=400",
    );
  });

  it("asks for the first page with no filters at all", () => {
    expect(listQuery(filtersFromQuery(undefined), 0)).toBe("limit=200&offset=0");
  });
});

describe("hasFilter", () => {
  it.each([
    ["", false],
    ["review=1", true],
    ["planned=p", true],
    ["new=1", false],
  ])("%s gives %s", (query, expected) => {
    expect(hasFilter(filtersFromQuery(new URLSearchParams(query)))).toBe(expected);
  });
});

describe("countText", () => {
  it.each([
    [0, "0 transactions"],
    [1, "1 transaction"],
    [2, "2 transactions"],
  ])("%i", (total, text) => expect(countText(total)).toBe(text));
});

describe("transactionChange", () => {
  const tx = {
    category_id: "c1",
    planned_id: "p1",
    planned_date: "2025-03-01",
    transfer_id: null,
  };
  const same = { category: "c1", planned: "p1", due: "2025-03-01", memo: "" };

  it.each([
    ["nothing changed: the note alone", {}, { memo: "" }],
    ["a new note", { memo: "hi" }, { memo: "hi" }],
    ["another category", { category: "c2" }, { memo: "", category_id: "c2" }],
    ["no category", { category: "" }, { memo: "", category_id: null }],
    [
      "another due date for the same item",
      { due: "2025-04-01" },
      { memo: "", planned_id: "p1", planned_date: "2025-04-01" },
    ],
    [
      "not a planned payment",
      { planned: "" },
      { memo: "", planned_id: null, planned_date: "2025-03-01" },
    ],
  ])("%s", (_, form, expected) => {
    expect(transactionChange(tx, { ...same, ...form })).toEqual(expected);
  });

  it("never sends a category for a transfer", () => {
    const transfer = { ...tx, transfer_id: "t1" };
    expect(transactionChange(transfer, { ...same, category: undefined })).toEqual({ memo: "" });
  });

  it("sends nothing about the plan for an unlinked transaction left unlinked", () => {
    const unlinked = { category_id: null, planned_id: null, planned_date: null };
    const form = { category: "", planned: "", due: "2025-05-05", memo: "x" };
    expect(transactionChange(unlinked, form)).toEqual({ memo: "x" });
  });
});

describe("signedAmount", () => {
  it.each([
    [1250, "out", -1250],
    [-1250, "in", 1250],
    [-1250, "out", -1250],
    [1250, "in", 1250],
  ])("%i %s gives %i", (pence, direction, expected) => {
    expect(signedAmount(pence, direction)).toBe(expected);
  });
});
