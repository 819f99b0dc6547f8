import { describe, expect, it } from "vitest";
import { settingsBody, thresholdPercent, UNPLANNED_MESSAGE } from "./settings-form.js";
import { changeStatusLabel } from "../transactions/change-status.js";

const form = {
  aiAuto: true,
  threshold: "86",
  replan: false,
  summaries: true,
  unexpected: "50",
  lateDays: "3",
  monthStart: "21",
};

describe("settingsBody", () => {
  it("sends whole per cents as a fraction, pounds as pence and numbers as numbers", () => {
    expect(settingsBody(form)).toEqual({
      ai_auto: true,
      ai_threshold: 0.86,
      replan: false,
      summaries: true,
      unexpected_pence: 5000,
      late_days: 3,
      month_start: 21,
    });
  });

  it("sends 0 days for an empty box", () => {
    expect(settingsBody({ ...form, lateDays: "" }).late_days).toBe(0);
  });

  it.each(["", "-1", "abc", "12.345"])("refuses the amount %j", (unexpected) => {
    expect(() => settingsBody({ ...form, unexpected })).toThrow(UNPLANNED_MESSAGE);
  });

  it("reads a 0.855 threshold as 86 per cent", () => {
    expect(thresholdPercent(0.855)).toBe(86);
  });
});

describe("changeStatusLabel", () => {
  it.each([
    ["applied", "done"],
    ["proposed", "waiting in Review"],
    ["approved", "approved"],
    ["rejected", "turned down"],
    ["undone", "undone"],
    ["toString", "toString"],
    ["held", "held"],
  ])("%s", (status, label) => expect(changeStatusLabel(status)).toBe(label));
});
