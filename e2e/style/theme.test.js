// The built stylesheet in Chromium: colour schemes, the 760px breakpoint, [hidden], reduced
// motion, print, the typefaces, and axe on the components in both schemes and widths.
import { test, expect } from "@playwright/test";
import AxeBuilder from "@axe-core/playwright";
import { readFileSync, existsSync } from "node:fs";
import path from "node:path";
import { settleAnimations } from "../support/animations.js";
import { clientDist } from "../support/service.js";

const origin = "http://tarvel.test";
const types = {
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".ttf": "font/ttf",
  ".png": "image/png",
};

// The stylesheet Vite wrote into the build's page, e.g. /assets/index-abc123.css.
function builtStylesheet() {
  const page = readFileSync(path.join(clientDist, "index.html"), "utf8");
  const href = /<link rel="stylesheet"[^>]* href="([^"]+\.css)"/.exec(page)?.[1];
  if (!href) throw new Error("the built page links no stylesheet");
  return href;
}

// Serves the fixture pages (linking the built stylesheet) and the build's own files.
async function open(
  page,
  fixture,
  { width = 1024, scheme = "light", motion = "no-preference" } = {},
) {
  const stylesheet = builtStylesheet();
  await page.route(`${origin}/**`, (route) => {
    const { pathname } = new URL(route.request().url());
    if (pathname.endsWith(".html")) {
      const html = readFileSync(new URL(`.${pathname}`, import.meta.url), "utf8");
      return route.fulfill({
        contentType: "text/html",
        body: html.replace("{{stylesheet}}", stylesheet),
      });
    }
    const file = path.join(clientDist, pathname);
    if (!existsSync(file)) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({
      contentType: types[path.extname(file)] ?? "application/octet-stream",
      body: readFileSync(file),
    });
  });
  await page.setViewportSize({ width, height: 800 });
  await page.emulateMedia({ colorScheme: scheme, reducedMotion: motion });
  await page.goto(`${origin}/${fixture}`);
  await page.evaluate(() => document.fonts.ready);
}

const display = (page, selector) =>
  page
    .locator(selector)
    .first()
    .evaluate((e) => getComputedStyle(e).display);
const token = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

for (const [scheme, tokens] of [
  ["light", { "--bg": "#f6f8fc", "--surface": "#fff", "--fg": "#1f2438", "--primary": "#266bd9" }],
  [
    "dark",
    { "--bg": "#12162a", "--surface": "#1a2036", "--fg": "#eef2fa", "--primary": "#5a93f0" },
  ],
]) {
  test(`${scheme} scheme: its tokens, its logo only, the platform controls follow`, async ({
    page,
  }) => {
    await open(page, "components.html", { scheme });
    for (const [name, value] of Object.entries(tokens)) expect(await token(page, name)).toBe(value);
    // The brand colours do not change with the scheme.
    expect(await token(page, "--blue")).toBe("#266bd9");
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme)).toBe(
      scheme,
    );
    const other = scheme === "light" ? "dark" : "light";
    await expect(page.locator(`.brand .logo.${scheme}-only`)).toBeVisible();
    await expect(page.locator(`.brand .logo.${other}-only`)).toBeHidden();
    expect(await page.locator("body").evaluate((b) => getComputedStyle(b).backgroundColor)).toBe(
      scheme === "light" ? "rgb(246, 248, 252)" : "rgb(18, 22, 42)",
    );
  });
}

for (const [width, narrow] of [
  [760, true],
  [761, false],
]) {
  test(`${width}px wide shows the ${narrow ? "narrow" : "wide"} layout`, async ({ page }, info) => {
    await open(page, "components.html", { width });
    await expect(page.getByRole("button", { name: "Menu" }))[
      narrow ? "toBeVisible" : "toBeHidden"
    ]();
    await expect(page.locator(".brand .logo-mark"))[narrow ? "toBeVisible" : "toBeHidden"]();
    await expect(page.locator(".brand .logo.light-only"))[narrow ? "toBeHidden" : "toBeVisible"]();
    await expect(page.locator("#wide-text"))[narrow ? "toBeHidden" : "toBeVisible"]();
    await expect(page.locator("#wide-cell"))[narrow ? "toBeHidden" : "toBeVisible"]();
    expect(await display(page, "#narrow-block")).toBe(narrow ? "block" : "none");
    expect(await display(page, "#ai-shown .only-wide")).toBe(narrow ? "none" : "block");

    const side = page.locator(".side");
    expect(await side.evaluate((e) => getComputedStyle(e).position)).toBe(
      narrow ? "fixed" : "static",
    );
    if (narrow) {
      // A drawer off the left edge until the body has nav-open, then over the page with a scrim.
      await expect(side).toBeHidden();
      await page.evaluate(() => document.body.classList.add("nav-open"));
      await expect(side).toBeVisible();
      await expect.poll(async () => (await side.boundingBox()).x).toBe(0);
      await expect(page.locator(".scrim")).toBeVisible();
    } else {
      expect((await side.boundingBox()).width).toBe(264);
      await expect(page.locator(".scrim")).toBeHidden();
    }
    await info.attach(`layout-${width}`, {
      body: await page.screenshot(),
      contentType: "image/png",
    });
  });
}

test("the hidden attribute wins over any display a class sets", async ({ page }) => {
  await open(page, "components.html", { width: 760, scheme: "dark" });
  for (const selector of ["#badge-hidden", "#ai-hidden", "#narrow-block-hidden"])
    expect(await display(page, selector)).toBe("none");
  await page.evaluate(() => document.querySelector("#badge-hidden").removeAttribute("hidden"));
  expect(await display(page, "#badge-hidden")).toBe("block");
});

for (const motion of ["no-preference", "reduce"]) {
  test(`motion ${motion}: the boot icon and the AI mark ${motion === "reduce" ? "stay still" : "pulse"}`, async ({
    page,
  }) => {
    await open(page, "screens.html", { motion });
    const animation = (selector) =>
      page
        .locator(selector)
        .first()
        .evaluate((e) => {
          const s = getComputedStyle(e);
          return `${s.animationName} ${s.animationDuration} ${s.animationIterationCount}`;
        });
    const still = motion === "reduce";
    expect(await animation(".boot img")).toBe(still ? "none 0s 1" : "boot-pulse 1.2s infinite");
    await open(page, "components.html", { motion, width: 760 });
    expect(await animation(".ai-dot .icon")).toBe(still ? "none 0s 1" : "ai-pulse 1.4s infinite");
    expect(
      await page.locator(".side").evaluate((e) => getComputedStyle(e).transitionDuration),
    ).toBe(still ? "0s" : "0.2s, 0s");
  });
}

test("the two typefaces load from the build's fonts folder", async ({ page }) => {
  const fetched = [];
  page.on("response", (r) => r.ok() && r.url().includes("/fonts/") && fetched.push(r.url()));
  await open(page, "screens.html");
  expect(fetched.sort()).toEqual([
    `${origin}/fonts/atkinson-next.ttf`,
    `${origin}/fonts/bricolage.ttf`,
  ]);
  const faces = await page.evaluate(() =>
    [...document.fonts].filter((f) => f.status === "loaded").map((f) => `${f.family} ${f.weight}`),
  );
  expect(faces.sort()).toEqual([
    "Atkinson Hyperlegible Next 200 800",
    "Bricolage Grotesque 200 800",
  ]);
  const family = (selector) =>
    page.locator(selector).evaluate((e) => getComputedStyle(e).fontFamily.split(",")[0]);
  expect(await family("h1")).toBe('"Bricolage Grotesque"');
  expect(await family(".muted")).toBe('"Atkinson Hyperlegible Next"');
});

test("the page never scrolls on screen; printing is light, drops the bars and lets it run on", async ({
  page,
}) => {
  await open(page, "components.html", { scheme: "dark" });
  const style = (selector, prop) =>
    page
      .locator(selector)
      .first()
      .evaluate((e, p) => getComputedStyle(e)[p], prop);
  expect(await style("body", "overflowY")).toBe("hidden");
  expect(await style(".main", "overflowY")).toBe("auto");
  expect(await style(".body", "height")).toBe(`${800 - 64}px`);

  expect(await token(page, "--fg")).toBe("#eef2fa");
  await page.emulateMedia({ media: "print" });
  // Paper is white: a dark-scheme user's print takes the light colours.
  expect(await token(page, "--fg")).toBe("#1f2438");
  await expect(page.locator(".topbar")).toBeHidden();
  await expect(page.locator(".side")).toBeHidden();
  for (const selector of ["body", ".body", ".main"])
    expect(await style(selector, "overflowY")).toBe("visible");
  const main = await page.locator(".main").evaluate((e) => [e.scrollHeight, e.clientHeight]);
  expect(main[0]).toBe(main[1]);
});

for (const scheme of ["light", "dark"]) {
  for (const width of [760, 761]) {
    test(`axe finds nothing serious in the ${scheme} components at ${width}px`, async ({
      page,
    }) => {
      const serious = async () => {
        await settleAnimations(page);
        return (await new AxeBuilder({ page }).analyze()).violations
          .filter((v) => v.impact === "serious" || v.impact === "critical")
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      };
      await open(page, "screens.html", { scheme, width });
      expect(await serious()).toEqual([]);
      await open(page, "components.html", { scheme, width });
      expect(await serious()).toEqual([]);
      await page.evaluate(() => document.querySelector("dialog").showModal());
      expect(await serious()).toEqual([]);
    });
  }
}
