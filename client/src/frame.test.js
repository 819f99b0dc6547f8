import { describe, expect, it } from "vitest";
import { badgeText, currentRoute, pageTable, routeQuery } from "./frame.js";

describe("routes", () => {
  it.each([
    ["", "home"],
    ["#", "home"],
    ["#/", "home"],
    ["#/budget", "budget"],
    ["#/budget?month=2025-03", "budget"],
    ["#budget", "budget"],
    ["#//budget", "/budget"],
    ["#/nothing", "nothing"],
    ["#/?x=1", "home"],
  ])("%o is %s", (hash, route) => {
    expect(currentRoute(hash)).toBe(route);
  });

  it.each([
    ["#/budget?month=2025-03", { month: "2025-03" }],
    ["#/import?id=i1&x=a%20b?ignored=1", { id: "i1", x: "a b" }],
    ["#/home", {}],
    ["#/accounts?new=1", { new: "1" }],
    ["", {}],
  ])("the query of %o is %o", (hash, query) => {
    expect(Object.fromEntries(routeQuery(hash))).toEqual(query);
  });

  it("lists the pages in navigation order", () => {
    expect(pageTable.map((p) => p.id)).toEqual([
      "home",
      "transactions",
      "budget",
      "plan",
      "forecast",
      "import",
      "review",
      "log",
      "rules",
      "accounts",
      "settings",
    ]);
    for (const p of pageTable) expect(typeof p.page).toBe("function");
  });

  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
    [12345, "99+"],
  ])("badge of %i is %s", (count, text) => {
    expect(badgeText(count)).toBe(text);
  });
});
