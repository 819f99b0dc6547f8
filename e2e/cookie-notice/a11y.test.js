// The banner and the settings pass axe in both colour schemes; screenshots of each, wide and
// narrow, are kept with the test's results for a look.
import { test, expect } from "@playwright/test";
import AxeBuilder from "@axe-core/playwright";
import { visit, banner, settings, styled } from "./site.js";

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 375, height: 740 };

async function seriousViolations(page) {
  const { violations } = await new AxeBuilder({ page }).include(".tcn").analyze();
  return violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

for (const colorScheme of ["light", "dark"]) {
  test(`banner and settings pass axe, ${colorScheme}`, async ({ browser }, info) => {
    const { page, context } = await visit(browser, "https://app.budget.tarvel.example/", {
      colorScheme,
      viewport: WIDE,
    });
    const shoot = async (name) => {
      await page.screenshot({ path: info.outputPath(`${name}-${colorScheme}-wide.png`) });
      await page.setViewportSize(NARROW);
      await page.screenshot({ path: info.outputPath(`${name}-${colorScheme}-narrow.png`) });
      await page.setViewportSize(WIDE);
    };

    // Opened here first so this site's block, open and with its pill, is on show too.
    await page.evaluate(() => window.TarvelCookies.open());
    await styled(page);
    await expect(settings(page)).toBeVisible();
    expect(await seriousViolations(page)).toEqual([]);
    await shoot("settings");
    await page.getByRole("link", { name: "cookie policy" }).focus();
    await page.keyboard.press("Tab"); // the keyboard focus ring on the next link
    await shoot("settings-focus");

    await page.keyboard.press("Escape");
    await expect(banner(page)).toBeVisible();
    expect(await seriousViolations(page)).toEqual([]);
    await shoot("banner");
    await context.close();
  });
}
