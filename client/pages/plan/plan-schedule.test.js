import { describe, expect, it } from "vitest";
import { dayChoice, dayFields, dueState, scheduleText } from "./plan-schedule.js";

describe("scheduleText", () => {
  const start = "2025-03-15";
  it.each([
    [{ freq: "monthly", start, day: null }, "Monthly on the 15th"],
    [{ freq: "monthly", start, day: -1 }, "Monthly on the last day"],
    [{ freq: "monthly", start, day: 1 }, "Monthly on the 1st"],
    [{ freq: "monthly", start, day: 22, last_working: true }, "Last working day of each month"],
    [{ freq: "once", start }, "Once, 15 Mar 2025"],
    [{ freq: "weekly", start }, "Every week from 15 Mar"],
    [{ freq: "fortnightly", start: "2025-03-03" }, "Every 2 weeks from 3 Mar"],
    [{ freq: "four_weekly", start }, "Every 4 weeks from 15 Mar"],
    [{ freq: "quarterly", start, day: 31 }, "Every 3 months from 15 Mar"],
    [{ freq: "yearly", start, last_working: true }, "Every year from 15 Mar"],
  ])("%j reads %s", (schedule, text) => {
    expect(scheduleText(schedule)).toBe(text);
  });
});

describe("dueState", () => {
  const today = "2025-03-15";
  it.each([
    [{ date: today, paid_by: null, late: false }, "due"],
    [{ date: "2025-03-16", paid_by: null, late: false }, "coming"],
    [{ date: "2025-03-30", paid_by: "t1", late: false }, "paid"],
    [{ date: "2025-03-01", paid_by: "t1", late: true }, "paid"],
    [{ date: "2025-03-01", paid_by: null, late: true }, "late"],
    [{ date: "2025-03-14", paid_by: null, late: false }, "due"],
  ])("%j is %s", (item, state) => {
    expect(dueState(item, today)).toBe(state);
  });
});

describe("the day choice", () => {
  it.each([
    ["", { day: null, last_working: false }],
    ["1", { day: 1, last_working: false }],
    ["31", { day: 31, last_working: false }],
    ["-1", { day: -1, last_working: false }],
    ["lw", { day: null, last_working: true }],
  ])("%s sends %j and reads back", (choice, fields) => {
    expect(dayFields(choice)).toEqual(fields);
    expect(dayChoice(fields)).toBe(choice);
  });
});
