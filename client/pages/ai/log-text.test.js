import { describe, expect, it } from "vitest";
import {
  actorOf,
  changesPath,
  logAction,
  logAddress,
  logIntro,
  logKinds,
  logMeta,
  undoBlockedText,
} from "./log-text.js";

describe("AI log texts", () => {
  it("reads the threshold as a percent and says when the AI is turned off", () => {
    expect(logIntro({ ai_threshold: 0.85, ai_auto: false })).toBe(
      "What the AI and the automatic checks did. The AI acts on its own when it's at least 85% sure (turned off: everything waits for you in Review); you can undo any change.",
    );
    expect(logIntro({ ai_threshold: 0.904, ai_auto: true })).toBe(
      "What the AI and the automatic checks did. The AI acts on its own when it's at least 90% sure; you can undo any change.",
    );
  });

  it.each([
    [{ actor: "ai", confidence: 0.874, status: "applied" }, "Today, 10:00 · AI · 87% sure · done"],
    [
      { actor: "ai", confidence: null, status: "proposed" },
      "Today, 10:00 · AI · waiting in Review",
    ],
    [
      { actor: "rules", confidence: 0.9, status: "undone" },
      "Today, 10:00 · Rules and checks · undone",
    ],
    [
      { actor: "plan", confidence: 0.9, status: "approved" },
      "Today, 10:00 · Plan matching · approved",
    ],
    [
      { actor: "ai", confidence: 0, status: "rejected" },
      "Today, 10:00 · AI · 0% sure · turned down",
    ],
  ])("the line under %o reads %o", (change, text) => {
    expect(logMeta(change, "Today, 10:00")).toBe(text);
  });

  it("gives each actor its icon", () => {
    expect(actorOf("ai").icon).toBe("sparkle");
    expect(actorOf("plan").icon).toBe("calendar");
    expect(actorOf("check").icon).toBe("filter");
    expect(actorOf("people")).toEqual({ icon: "people", words: "People" });
  });

  it.each([
    ["categorise", "applied", "undo"],
    ["budget_move", "approved", "undo"],
    ["planned_update", "applied", "undo"],
    ["duplicate", "applied", null],
    ["verify", "applied", null],
    ["unexpected", "approved", null],
    ["categorise", "rejected", null],
    ["match", "undone", null],
    ["duplicate", "proposed", "review"],
    ["categorise", "proposed", "review"],
  ])("a %s entry that is %s offers %o", (kind, status, action) => {
    expect(logAction({ kind, status })).toBe(action);
  });

  it("offers no undo that can no longer work, and says why", () => {
    const gone = "The transaction this change is about is no longer in the budget.";
    const blocked = { kind: "categorise", status: "applied", undo_blocked: gone };
    expect(logAction(blocked)).toBe(null);
    expect(undoBlockedText(blocked)).toBe(gone);
    expect(undoBlockedText({ kind: "categorise", status: "applied" })).toBe(null);
    expect(undoBlockedText({ kind: "categorise", status: "undone", undo_blocked: gone })).toBe(
      null,
    );
  });

  it("keeps the kind from the address inside the kind parameter", () => {
    const asked = new URLSearchParams(changesPath("x&limit=99999#y").split("?")[1]);
    expect(asked.getAll("limit")).toEqual(["300"]);
    expect(asked.get("kind")).toBe("x&limit=99999#y");
    expect(changesPath("")).toBe("/changes?limit=300");
    expect(changesPath("match")).toBe("/changes?limit=300&kind=match");
  });

  it("offers the kinds in order and goes to the plain address for everything", () => {
    expect(logKinds.map(([, label]) => label)).toEqual([
      "Everything",
      "Categories",
      "Planned payments",
      "Transfers",
      "Re-planning",
      "New regular payments",
      "Price changes",
      "Unexpected spending",
      "Rules learned",
      "Balance checks",
      "Notes",
    ]);
    expect(logAddress("")).toBe("#/log");
    expect(logAddress("budget_move")).toBe("#/log?kind=budget_move");
  });
});
