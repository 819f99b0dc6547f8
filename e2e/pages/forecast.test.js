// The forecast page against the real service: the horizons, the figures, the chart's cross-hair
// by pointer and by keys, a busy day, overdrawn days and the table of days.
import { test } from "@playwright/test";
import {
  addAccount,
  devClient,
  expect,
  expectAccessible,
  openInBrowser,
  readyBudget,
  withService,
} from "./pages-support.js";

const service = withService(test);

function dayFrom(today, n) {
  const d = new Date(`${today}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() + n);
  return d.toISOString().slice(0, 10);
}

const format = (date, options) =>
  new Intl.DateTimeFormat("en-GB", { ...options, timeZone: "UTC" }).format(
    new Date(`${date}T12:00:00Z`),
  );
const shortDate = (date) => format(date, { day: "numeric", month: "short" });
const dateLabel = (date) => format(date, { weekday: "short", day: "numeric", month: "short" });

function once(name, amount, start) {
  return {
    name,
    amount,
    category_id: null,
    account_id: null,
    match: "",
    tolerance_pct: 10,
    active: true,
    schedule: { freq: "once", start, end: null, day: null, last_working: false, shift: "none" },
  };
}

// £500 today in one account, no categories (so no budget is spread), and the plan:
//  - a phone bill yesterday, not seen: expected tomorrow as late;
//  - six bills tomorrow: seven payments that day, £5,770 out... in all -£70;
//  - rent the day after: the balance goes to -£370, overdrawn;
//  - salary the day after that: £630 from then on.
async function arrange(origin) {
  const client = await devClient(origin);
  const me = await client.call("GET", "/api/me");
  const budget = await readyBudget(client, me.budgets.find((b) => b.personal).id, {
    starter: false,
  });
  const { today } = await budget.get("");
  await budget.put("/settings", { month_start: Math.min(Number(dayFrom(today, -3).slice(8)), 28) });
  await addAccount(budget, { name: "Current", opening_pence: 50000, opening_date: today });
  await budget.post("/planned", once("Phone", -1000, dayFrom(today, -1)));
  for (let i = 1; i <= 6; i++) {
    await budget.post("/planned", once(`Bill ${i}`, -1000, dayFrom(today, 1)));
  }
  await budget.post("/planned", once("Rent", -80000, dayFrom(today, 2)));
  await budget.post("/planned", once("Salary", 100000, dayFrom(today, 3)));
  return { budget, today };
}

function forecastRequests(page) {
  const sent = [];
  page.on("request", (req) => {
    const url = new URL(req.url());
    if (url.pathname.endsWith("/forecast")) sent.push(url.searchParams.get("months"));
  });
  return sent;
}

test("the horizons: 3 months by default, and each link asks for its own", async ({ page }) => {
  const { origin } = service();
  await arrange(origin);
  const sent = forecastRequests(page);
  await openInBrowser(page, origin, "#/forecast");
  await expect(page.locator(".view-title")).toHaveText("Forecast");
  const links = page.getByRole("group", { name: "How far ahead" }).getByRole("link");
  await expect(links).toHaveText(["This month", "3 months", "6 months", "12 months"]);
  await expect(page.locator(".seg-btn.on")).toHaveText("3 months");
  await expect(page.locator('[aria-current="page"].seg-btn')).toHaveText("3 months");
  await expect(page.locator(".stats .stat dt")).toHaveCount(1 + 3 + 1);
  expect(sent).toEqual(["3"]);

  for (const [label, months] of [
    ["This month", 1],
    ["6 months", 6],
    ["12 months", 12],
    ["3 months", 3],
  ]) {
    await links.filter({ hasText: label }).click();
    await expect(page).toHaveURL(new RegExp(`#/forecast\\?months=${months}$`));
    await expect(page.locator(".seg-btn.on")).toHaveText(label);
    await expect(page.locator(".stats .stat dt")).toHaveCount(months + 2);
  }
  expect(sent).toEqual(["3", "1", "6", "12", "3"]);
});

test("a horizon the service refuses shows its message", async ({ page }) => {
  const { origin } = service();
  await arrange(origin);
  await openInBrowser(page, origin, "#/forecast?months=30");
  await expect(page.locator(".empty p")).toHaveText(
    "Choose how far ahead to look: 1 to 24 months.",
  );
  await expect(page.locator(".seg-btn.on")).toHaveCount(0);
});

test("the figures, the accounts and every day with something on it", async ({ page }) => {
  const { origin } = service();
  const { budget, today } = await arrange(origin);
  const result = await budget.get("/forecast?months=3");
  await openInBrowser(page, origin, "#/forecast");

  const stats = page.locator(".stats .stat");
  await expect(stats.locator("dt")).toHaveText([
    "Today",
    ...result.month_ends.map(
      (m) =>
        `End of ${new Intl.DateTimeFormat("en-GB", { month: "long", year: "numeric", timeZone: "UTC" }).format(new Date(`${m.month}-15T12:00:00Z`))}`,
    ),
    "Lowest point",
  ]);
  await expect(stats.first().locator(".stat-value")).toHaveText("£500.00");
  await expect(stats.nth(1).locator(".stat-value")).toHaveText("£630.00");
  const lowest = stats.last();
  await expect(lowest.locator(".stat-value")).toHaveText("-£370.00");
  await expect(lowest.locator(".stat-value")).toHaveClass(/bad/);
  await expect(lowest.locator(".muted.small")).toHaveText(shortDate(dayFrom(today, 2)));

  const accounts = page.locator("section.card-box", { hasText: "By account" });
  await expect(accounts.locator("th")).toHaveText(["Account", "Now", `On ${shortDate(result.to)}`]);
  await expect(accounts.locator("tbody td")).toHaveText(["Current", "£500.00", "£630.00"]);

  const table = page.locator("details.card-box");
  await expect(table.locator("summary")).toHaveText("Every day with something on it (3)");
  await table.locator("summary").click();
  const rows = table.locator("tbody tr");
  await expect(rows).toHaveCount(9);
  await expect(rows.nth(0).locator("td")).toHaveText([
    dateLabel(dayFrom(today, 1)),
    "Phone late",
    "−£10.00",
    "",
  ]);
  await expect(rows.nth(0).locator(".chip.warn")).toHaveText("late");
  await expect(rows.nth(6).locator("td")).toHaveText(["", "Bill 6", "−£10.00", "£430.00"]);
  await expect(rows.nth(7).locator("td")).toHaveText([
    dateLabel(dayFrom(today, 2)),
    "Rent",
    "−£800.00",
    "-£370.00",
  ]);
  await expect(rows.nth(7).locator("td").nth(3)).toHaveClass(/bad/);
  await expect(rows.nth(8).locator("td")).toHaveText([
    dateLabel(dayFrom(today, 3)),
    "Salary",
    "+£1,000.00",
    "£630.00",
  ]);
  await expect(rows.nth(8).locator("td").nth(3)).not.toHaveClass(/bad/);
});

test("the cross-hair by keys and by pointer, a busy day and an overdrawn one", async ({ page }) => {
  const { origin } = service();
  const { budget, today } = await arrange(origin);
  const result = await budget.get("/forecast?months=3");
  await openInBrowser(page, origin, "#/forecast");

  const wrap = page.getByRole("group", { name: /Forecast chart/ });
  const graphic = wrap.locator("svg.chart");
  await expect(graphic).toHaveAttribute(
    "aria-label",
    `Forecast balance from £500.00 today to £630.00 on ${shortDate(result.to)}.`,
  );
  const tip = wrap.locator(".tip");
  const cross = wrap.locator("line.cross");
  await expect(tip).toBeHidden();

  await wrap.focus();
  await expect(tip).toBeVisible();
  await expect(tip).toContainText(`£500.00 ${dateLabel(today)}`);
  await expect(cross).toHaveAttribute("x1", "64");
  await page.keyboard.press("ArrowLeft");
  await expect(tip).toContainText(dateLabel(today));

  await page.keyboard.press("ArrowRight");
  await expect(tip).toContainText(`£430.00 ${dateLabel(dayFrom(today, 1))}`);
  await expect(tip.locator(".tip-row")).toHaveCount(5);
  await expect(tip.locator(":scope > *")).toHaveCount(6);
  await expect(tip).not.toContainText("null");
  await expect(tip.locator(".tip-row span:first-child")).toHaveText([
    "Phone",
    "Bill 1",
    "Bill 2",
    "Bill 3",
    "Bill 4",
  ]);
  await expect(tip.locator(".tip-row .num").first()).toHaveText("−£10.00");
  await expect(tip).not.toContainText("Overdrawn");

  await page.keyboard.press("ArrowRight");
  await expect(tip.locator("strong")).toHaveText("-£370.00");
  await expect(tip.locator("strong")).toHaveClass(/bad/);
  await expect(tip.locator(".bad.small")).toHaveText("Overdrawn");

  await page.keyboard.press("End");
  await expect(tip).toContainText(`£630.00 ${dateLabel(result.to)}`);
  await expect(cross).toHaveAttribute("x1", "944");
  await page.keyboard.press("ArrowRight");
  await expect(cross).toHaveAttribute("x1", "944");
  await page.keyboard.press("Home");
  await expect(cross).toHaveAttribute("x1", "64");
  // The keys do not scroll the page.
  expect(await page.evaluate(() => document.querySelector("#main").scrollTop)).toBe(0);

  // The tooltip stays inside the graphic at both edges.
  const inside = async () => {
    const g = await graphic.boundingBox();
    const t = await tip.boundingBox();
    expect(t.x).toBeGreaterThanOrEqual(g.x + 8 - 0.5);
    expect(t.x + t.width).toBeLessThanOrEqual(g.x + g.width - 8 + 0.5);
  };
  await inside();
  await page.keyboard.press("End");
  await inside();

  await page.locator("#main").focus();
  await expect(tip).toBeHidden();
  await expect(cross).toBeHidden();

  const box = await graphic.boundingBox();
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await expect(tip).toContainText(dateLabel(today));
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2);
  await expect(tip).toContainText(dateLabel(result.to));
  const n = result.days.length;
  const x2 = 64 + (2 / (n - 1)) * 880;
  await page.mouse.move(box.x + (x2 / 960) * box.width, box.y + 20);
  await expect(tip.locator(".bad.small")).toHaveText("Overdrawn");
  await page.mouse.move(box.x + box.width / 2, box.y + box.height + 40);
  await expect(tip).toBeHidden();
  await expect(page.locator("circle.dot")).toBeHidden();

  // How long one key press takes to redraw the cross-hair, over 1,000 presses (reported only).
  const ms = await page.evaluate(() => {
    const target = document.querySelector(".chart-wrap");
    target.focus();
    const start = performance.now();
    for (let i = 0; i < 1000; i++) {
      target.dispatchEvent(
        new KeyboardEvent("keydown", { key: i % 2 ? "ArrowLeft" : "ArrowRight", bubbles: true }),
      );
    }
    return (performance.now() - start) / 1000;
  });
  console.log(`cross-hair redraw per key press: ${ms.toFixed(3)} ms over 1,000 presses`);
  test.info().annotations.push({ type: "cross-hair ms per key", description: ms.toFixed(3) });
});

test("the forecast page is accessible, light and dark, wide and narrow", async ({ page }) => {
  const { origin } = service();
  await arrange(origin);
  await openInBrowser(page, origin, "#/forecast");
  await page.locator("details.card-box summary").click();
  await page.locator(".chart-wrap").focus();
  await page.keyboard.press("ArrowRight");
  await expectAccessible(page, () => expect(page.locator(".tip")).toBeVisible());
});
