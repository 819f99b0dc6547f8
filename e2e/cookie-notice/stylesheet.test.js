// The notice's stylesheet: fetched from the script's own site, once, and only when needed;
// both colour sets, the narrow layout and nothing printed.
import { readFileSync } from "node:fs";
import { test, expect } from "@playwright/test";
import { visit, banner, settings, styled } from "./site.js";

const cssRequests = (requests) => requests.filter((r) => r.endsWith(".css"));

test("the stylesheet is added on first showing, once, however often the notice shows", async ({
  browser,
}) => {
  const { page, context, requests } = await visit(browser, "https://app.budget.tarvel.example/");
  await expect(page.locator("link")).toHaveCount(0);
  expect(cssRequests(requests)).toEqual([]);
  for (let i = 0; i < 3; i++) {
    await page.evaluate(() => window.TarvelCookies.open());
    await expect(page.locator("#tcn-title")).toBeFocused();
    await page.keyboard.press("Escape"); // back to the banner: a second kind of showing
    await expect(banner(page)).toHaveCount(1);
  }
  await expect(page.locator("link#tcn-css")).toHaveCount(1);
  await expect(page.locator("link#tcn-css")).toHaveAttribute(
    "href",
    "https://app.budget.tarvel.example/cookie-notice/cookie-notice.css",
  );
  expect(cssRequests(requests)).toHaveLength(1);
  await context.close();
});

test("the notice shows only once its stylesheet has loaded, never unstyled", async ({
  browser,
}) => {
  const { page, context } = await visit(browser, "https://app.budget.tarvel.example/");
  let held = null;
  await page.route("**/cookie-notice.css", (route) => {
    held = route;
  });
  await page.evaluate(() => window.TarvelCookies.open());
  await expect.poll(() => held !== null).toBe(true);
  // Asked twice while the stylesheet is on its way: still nothing on screen.
  await page.evaluate(() => window.TarvelCookies.open());
  await expect(page.locator(".tcn")).toHaveCount(0);

  await held.fulfill({
    contentType: "text/css",
    body: readFileSync(new URL("../../client/cookie-notice/cookie-notice.css", import.meta.url)),
  });
  const modal = settings(page);
  await expect(modal).toHaveCount(1);
  expect(await modal.evaluate((n) => getComputedStyle(n).position)).toBe("fixed");
  await expect(page.locator("#tcn-title")).toBeFocused();
  // The backdrop is there to be pressed at once.
  await page.mouse.click(5, 5);
  await expect(settings(page)).toHaveCount(0);
  await expect(banner(page)).toHaveCount(1);
  await context.close();
});

test("a stylesheet that cannot be loaded still lets the notice show", async ({ browser }) => {
  const { page, context } = await visit(browser, "https://app.budget.tarvel.example/");
  await page.route("**/cookie-notice.css", (route) => route.abort());
  await page.evaluate(() => window.TarvelCookies.open());
  await expect(
    page.getByRole("dialog", { name: "Cookie settings for all Tarvel sites" }),
  ).toBeVisible();
  await context.close();
});

const sources = [
  {
    why: "a script from another Tarvel site brings its stylesheet from there",
    url: "https://www.tarvel.example/",
    script: "https://static.tarvel.example/notice/v3/cookie-notice.js",
    css: "https://static.tarvel.example/notice/v3/cookie-notice.css",
  },
  {
    why: "a script whose address is unknown falls back to the page's own site",
    url: "https://www.tarvel.example/deep/page",
    script: null,
    css: "https://www.tarvel.example/cookie-notice/cookie-notice.css",
  },
];
for (const { why, url, script, css } of sources) {
  test(why, async ({ browser }) => {
    const { page, context, requests } = await visit(browser, url, { script });
    if (!script) {
      const source = readFileSync(
        new URL("../../client/cookie-notice/cookie-notice.js", import.meta.url),
        "utf8",
      );
      await page.addScriptTag({ content: source });
    }
    await expect(banner(page)).toHaveCount(1);
    await expect(page.locator("link#tcn-css")).toHaveAttribute("href", css);
    await expect.poll(() => cssRequests(requests)).toEqual([css]);
    await context.close();
  });
}

test("a page that already has the stylesheet does not get a second", async ({ browser }) => {
  const { page, context, requests } = await visit(browser, "https://www.tarvel.example/", {
    head: '<link id="tcn-css" rel="stylesheet" href="/own/notice.css" />',
  });
  await expect(banner(page)).toHaveCount(1);
  await expect(page.locator("link")).toHaveCount(1);
  expect(cssRequests(requests)).toEqual(["https://www.tarvel.example/own/notice.css"]);
  await context.close();
});

// Computed looks that matter: colours per scheme, layering, narrow rules, print.
const looks = [
  { scheme: "light", card: "rgb(255, 255, 255)", primary: "rgb(38, 107, 217)" },
  { scheme: "dark", card: "rgb(26, 32, 54)", primary: "rgb(90, 147, 240)" },
];
for (const { scheme, card, primary } of looks) {
  test(`the ${scheme} colours`, async ({ browser }) => {
    const { page, context } = await visit(browser, "https://www.tarvel.example/", {
      colorScheme: scheme,
    });
    await styled(page);
    const style = (selector, property) =>
      page.locator(selector).evaluate((n, p) => getComputedStyle(n)[p], property);
    expect(await style(".tcn-card", "backgroundColor")).toBe(card);
    expect(await style(".tcn-primary", "backgroundColor")).toBe(primary);
    expect(await style(".tcn-card", "borderTopColor")).toBe(primary);
    expect(await style(".tcn", "zIndex")).toBe("2147483000");
    expect(await style(".tcn", "position")).toBe("fixed");
    await context.close();
  });
}

test("narrow windows: full-width cards, one-column rows, buttons sharing the row", async ({
  browser,
}) => {
  const { page, context } = await visit(browser, "https://app.budget.tarvel.example/", {
    viewport: { width: 360, height: 720 },
  });
  await page.evaluate(() => window.TarvelCookies.open());
  await expect(page.locator("#tcn-title")).toBeFocused();
  await page.keyboard.press("Escape");
  await styled(page);
  const card = await banner(page).locator(".tcn-card").boundingBox();
  expect(card.x).toBe(8);
  expect(card.width).toBe(360 - 16);
  const [ghost, primary] = await Promise.all(
    ["Cookie settings", "OK, got it"].map((name) =>
      page.getByRole("button", { name }).boundingBox(),
    ),
  );
  expect(ghost.y).toBe(primary.y);
  expect(ghost.width).toBe(primary.width);

  await page.getByRole("button", { name: "Cookie settings" }).click();
  // Name, purpose and life stack up at the same left edge.
  const lefts = await settings(page)
    .locator(".tcn-list li")
    .first()
    .evaluate((li) => [...li.children].map((c) => c.getBoundingClientRect().left));
  expect(new Set(lefts).size).toBe(1);
  await context.close();
});

test("nothing of the notice is printed", async ({ browser }) => {
  const { page, context } = await visit(browser, "https://www.tarvel.example/");
  await page.emulateMedia({ media: "print" });
  await expect(banner(page)).toBeHidden();
  await page.emulateMedia({ media: "screen" });
  await expect(banner(page)).toBeVisible();
  await context.close();
});
