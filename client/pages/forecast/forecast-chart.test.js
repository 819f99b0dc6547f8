import { describe, expect, it } from "vitest";
import {
  axisLabel,
  dayAtPointer,
  forecastChart,
  gridValues,
  linePath,
  niceStep,
  tipPlacement,
  verticalScale,
  yOf,
} from "./forecast-chart.js";

describe("niceStep", () => {
  it.each([
    [0, 1],
    [0.4, 1],
    [1, 1],
    [7, 10],
    [100, 100],
    [150, 200],
    [2000, 2000],
    [2300, 2500],
    [2700, 5000],
    [5000, 5000],
    [72500, 100000],
    [81000, 100000],
    [10001, 20000],
  ])("rounds %d up to %d", (raw, step) => {
    expect(niceStep(raw)).toBe(step);
  });
});

describe("the vertical scale", () => {
  const lines = (balances) => {
    const scale = verticalScale(balances);
    return gridValues(scale).map((v) => [axisLabel(v), yOf(v, scale)]);
  };

  it("£1,500 to £3,000: from £0 to £4,000 in steps of £1,000", () => {
    expect(verticalScale([150000, 300000])).toEqual({ lo: 0, hi: 400000, step: 100000 });
    expect(lines([150000, 220000, 300000])).toEqual([
      ["£0", 288],
      ["£1,000", 220],
      ["£2,000", 152],
      ["£3,000", 84],
      ["£4,000", 16],
    ]);
  });

  it("-£500 to £2,000: from -£1,000 to £3,000 with zero at 220", () => {
    const scale = verticalScale([-50000, 200000]);
    expect(scale).toEqual({ lo: -100000, hi: 300000, step: 100000 });
    expect(yOf(0, scale)).toBe(220);
    expect(lines([-50000, 200000])[0]).toEqual(["-£1,000", 288]);
  });

  it("a forecast at exactly £0: lines at £0, £50, £100 and £150", () => {
    expect(lines([0, 0, 0]).map(([label]) => label)).toEqual(["£0", "£50", "£100", "£150"]);
  });

  it("all below zero: a line above zero still", () => {
    const scale = verticalScale([-90000, -50000]);
    expect(scale.hi).toBeGreaterThan(0);
    expect(gridValues(scale).at(-1)).toBeGreaterThan(0);
  });

  it("keeps pence in labels below £1,000", () => {
    expect(axisLabel(250)).toBe("£2.50");
    expect(axisLabel(5000)).toBe("£50");
  });
});

describe("the balance line", () => {
  it("moves to day 0 and draws through each day, one decimal each", () => {
    const scale = verticalScale([150000, 300000]);
    expect(linePath([150000, 300000, 200000], scale)).toBe("M64.0,186.0 L504.0,84.0 L944.0,152.0");
  });

  it("draws a single day at the left edge", () => {
    expect(linePath([1000], verticalScale([1000]))).toMatch(/^M64\.0,/);
  });
});

describe("tooltip placement", () => {
  const graphic = { width: 480, height: 160, tipWidth: 200, tipHeight: 60 };

  it("sits up and to the right of a point in the middle", () => {
    expect(tipPlacement({ ...graphic, x: 480, y: 288 })).toEqual({ left: 252, top: 72 });
  });

  it("stays 8 pixels inside the right edge", () => {
    expect(tipPlacement({ ...graphic, x: 944, y: 200 }).left).toBe(480 - 200 - 8);
  });

  it("stays inside the left and top edges", () => {
    expect(tipPlacement({ ...graphic, x: 0, y: 16 })).toEqual({ left: 12, top: 4 });
  });
});

describe("the day under the pointer", () => {
  it.each([
    [-50, 0],
    [0, 0],
    [32, 0],
    [480, 5],
    [472, 5],
    [960, 10],
    [2000, 10],
  ])("at %d of 960 pixels over 11 days is day %d", (x, day) => {
    expect(dayAtPointer(x, 960, 11)).toBe(day);
  });

  it("a single day is every position", () => {
    expect(dayAtPointer(700, 960, 1)).toBe(0);
  });
});

describe("forecastChart", () => {
  const days = [
    { date: "2025-03-30", balance: 20000, items: [] },
    { date: "2025-03-31", balance: -5000, items: [{ name: "Rent", amount: -25000 }] },
    { date: "2025-04-01", balance: 10000, items: [] },
  ];

  it("labels today, the 1st of each month, and names the graphic", () => {
    const wrap = forecastChart(days);
    const graphic = wrap.querySelector("svg");
    expect(graphic.getAttribute("aria-label")).toBe(
      "Forecast balance from £200.00 today to £100.00 on 1 Apr.",
    );
    const dates = [...graphic.querySelectorAll("text.axis")].filter(
      (t) => t.getAttribute("y") === "310",
    );
    expect(dates.map((t) => t.textContent)).toEqual(["Today", "Apr"]);
    expect(graphic.querySelector("rect.below")).not.toBeNull();
    expect(graphic.querySelector(".end-label").textContent).toBe("£100.00");
  });

  it("a first day on the 1st is Today, and no band when nothing is below zero", () => {
    const graphic = forecastChart([{ date: "2025-04-01", balance: 100, items: [] }]).querySelector(
      "svg",
    );
    expect(
      [...graphic.querySelectorAll("text.axis")]
        .filter((t) => t.getAttribute("y") === "310")
        .map((t) => t.textContent),
    ).toEqual(["Today"]);
    expect(graphic.querySelector("rect.below")).toBeNull();
    expect(graphic.querySelector("line.zero").getAttribute("y1")).toBe("288");
  });

  it("keys step through the days and stop at both ends", () => {
    const wrap = forecastChart(days);
    const tip = wrap.querySelector(".tip");
    const press = (key) =>
      wrap.dispatchEvent(new KeyboardEvent("keydown", { key, cancelable: true }));
    wrap.dispatchEvent(new FocusEvent("focus"));
    expect(tip.hidden).toBe(false);
    expect(tip.textContent).toBe("£200.00 Sun 30 Mar");
    press("ArrowLeft");
    expect(tip.textContent).toContain("£200.00");
    press("ArrowRight");
    expect(tip.textContent).toContain("Rent");
    expect(tip.textContent).toContain("Overdrawn");
    press("End");
    press("ArrowRight");
    expect(tip.textContent).toContain("£100.00");
    press("Home");
    expect(tip.textContent).toContain("£200.00");
    wrap.dispatchEvent(new FocusEvent("blur"));
    expect(tip.hidden).toBe(true);
  });
});
