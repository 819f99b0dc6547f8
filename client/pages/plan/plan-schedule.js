// The plan's schedules in words, and the state of one due payment.
import { dateLabel, ordinal, shortDate } from "../../src/format.js";

export const frequencyLabels = [
  ["once", "Once"],
  ["weekly", "Every week"],
  ["fortnightly", "Every 2 weeks"],
  ["four_weekly", "Every 4 weeks"],
  ["monthly", "Every month"],
  ["quarterly", "Every 3 months"],
  ["yearly", "Every year"],
];

// The frequencies whose items fall on a day of the month.
export const MONTHLY_KINDS = ["monthly", "quarterly", "yearly"];

export function scheduleText(schedule) {
  const { freq, start, day, last_working: lastWorking } = schedule;
  if (freq === "monthly" && lastWorking) return "Last working day of each month";
  if (freq === "monthly") {
    const which = day === -1 ? "last day" : ordinal(day ?? Number(String(start).slice(8, 10)));
    return `Monthly on the ${which}`;
  }
  if (freq === "once") {
    return `Once, ${dateLabel(start, { day: "numeric", month: "short", year: "numeric" })}`;
  }
  const label = frequencyLabels.find(([key]) => key === freq)?.[1] ?? freq;
  return `${label} from ${shortDate(start)}`;
}

// "paid", "late", "due" or "coming": the first that applies.
export function dueState(item, today) {
  if (item.paid_by) return "paid";
  if (item.late) return "late";
  if (String(item.date) <= String(today)) return "due";
  return "coming";
}

// The day choice of the editor: its value from a schedule, and the schedule fields from it.
export function dayChoice(schedule) {
  if (schedule.last_working) return "lw";
  if (schedule.day === null || schedule.day === undefined) return "";
  return String(schedule.day);
}

export function dayFields(choice) {
  if (choice === "lw") return { day: null, last_working: true };
  if (choice === "") return { day: null, last_working: false };
  return { day: Number(choice), last_working: false };
}
