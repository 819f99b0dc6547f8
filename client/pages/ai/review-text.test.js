import { describe, expect, it } from "vitest";
import {
  answerWords,
  categoriseBody,
  offersApproveAll,
  payeeText,
  reviewActions,
  reviewSections,
  sectionTitle,
  sureText,
} from "./review-text.js";

const change = (id, kind) => ({ id, kind });

describe("review sections", () => {
  it("puts known kinds in their set order and keeps each kind's entries in the service's order", () => {
    const sections = reviewSections([
      change("c1", "categorise"),
      change("m1", "match"),
      change("c2", "categorise"),
      change("b1", "budget_move"),
      change("d1", "duplicate"),
      change("v1", "verify"),
      change("t1", "transfer"),
      change("n1", "planned_new"),
      change("u1", "planned_update"),
    ]);
    expect(sections.map((s) => s.kind)).toEqual([
      "budget_move",
      "verify",
      "duplicate",
      "planned_new",
      "planned_update",
      "match",
      "transfer",
      "categorise",
    ]);
    expect(sections.at(-1).changes.map((c) => c.id)).toEqual(["c1", "c2"]);
  });

  it("puts kinds it does not know first, in the order they first appear", () => {
    const sections = reviewSections([
      change("c1", "categorise"),
      change("s1", "summary"),
      change("b1", "budget_move"),
      change("x1", "unexpected"),
      change("s2", "summary"),
      change("r1", "rule_learned"),
    ]);
    expect(sections.map((s) => [s.kind, s.changes.length])).toEqual([
      ["summary", 2],
      ["unexpected", 1],
      ["rule_learned", 1],
      ["budget_move", 1],
      ["categorise", 1],
    ]);
  });

  it.each([
    ["categorise", 3, "Categories to check (3)"],
    ["match", 1, "Payments of planned items (1)"],
    ["duplicate", 2, "Possible duplicates (2)"],
    ["budget_move", 1, "Re-planning (1)"],
    ["verify", 1, "Balance checks (1)"],
    ["unexpected", 4, "Unexpected spending (4)"],
    ["rule_learned", 1, "Rules learned (1)"],
    ["summary", 2, "Notes (2)"],
    ["toString", 1, "toString (1)"],
  ])("titles %s with %i entries %o", (kind, n, title) => {
    expect(sectionTitle(kind, n)).toBe(title);
  });

  it.each([
    ["categorise", 1, false],
    ["categorise", 2, true],
    ["match", 2, true],
    ["transfer", 5, true],
    ["duplicate", 3, false],
    ["planned_new", 2, false],
    ["budget_move", 2, false],
    ["verify", 2, false],
  ])("%s with %i entries offers Approve all: %s", (kind, n, offered) => {
    expect(offersApproveAll(kind, n)).toBe(offered);
  });
});

describe("review entries", () => {
  it.each([
    [0.874, "87% sure"],
    [0.875, "88% sure"],
    [1, "100% sure"],
    [0, "0% sure"],
    [null, null],
    [undefined, null],
  ])("a confidence of %o reads %o", (confidence, text) => {
    expect(sureText(confidence)).toBe(text);
  });

  it("sends no body for an unchanged category, the chosen one, or null for none", () => {
    expect(categoriseBody("cat-a", "cat-a")).toBeUndefined();
    expect(categoriseBody("cat-b", "cat-a")).toEqual({ category_id: "cat-b" });
    expect(categoriseBody("", "cat-a")).toEqual({ category_id: null });
    expect(categoriseBody("", "")).toBeUndefined();
  });

  it("names a transaction by its payee, else its description", () => {
    expect(payeeText({ payee: "Tesco", description: "CARD 123" })).toBe("Tesco");
    expect(payeeText({ payee: "", description: "CARD 123" })).toBe("CARD 123");
  });

  it.each([
    ["categorise", [null, "OK"]],
    ["duplicate", ["Keep both", "Same one: remove the new copy"]],
    ["verify", ["Check the account", "Got it"]],
    ["budget_move", ["No", "Re-plan"]],
    ["match", ["No", "Yes"]],
    ["planned_update", ["No", "Yes"]],
    ["something_new", ["No", "Yes"]],
  ])("%s is answered with %o", (kind, labels) => {
    expect(reviewActions(kind)).toEqual(labels);
  });

  it.each([
    ["match", "Yes: it pays this planned item", "Matched to the plan.", "Left unmatched."],
    ["planned_new", "Yes: add it to the plan", "Added to the plan.", "Left out of the plan."],
    ["unexpected", "Yes: I know about it", "Noted.", "Turned down."],
    ["something_new", "Yes: approve it", "Approved.", "Turned down."],
  ])("says what %s's answers mean and what they did", (kind, yesMeans, yesDone, noDone) => {
    const words = answerWords(kind);
    expect(words.yes).toEqual({ means: yesMeans, done: yesDone });
    expect(words.no.done).toBe(noDone);
    expect(words.no.means).toMatch(/^No: /);
  });
});
