// Turns the settings page's controls into what the service is sent.
import { parseMoney } from "../../src/format.js";

export const UNPLANNED_MESSAGE = "Unplanned spending: enter an amount like 50.";

// The certainty slider works in whole per cents.
export function thresholdPercent(threshold) {
  return Math.round(threshold * 100);
}

// Fails with the page's message for an amount that does not read or is below zero.
export function settingsBody(form) {
  const unexpected = parseMoney(form.unexpected);
  if (unexpected == null || unexpected < 0) throw new Error(UNPLANNED_MESSAGE);
  return {
    ai_auto: form.aiAuto,
    ai_threshold: Number(form.threshold) / 100,
    replan: form.replan,
    summaries: form.summaries,
    unexpected_pence: unexpected,
    late_days: Number(form.lateDays || 0),
    month_start: Number(form.monthStart),
  };
}
