// The cookie settings: what they list, how they open and close, and where the focus goes.
import { test, expect } from "@playwright/test";
import { visit, banner, settings } from "./site.js";

// What each open block's summary reads, in order, and which start open.
async function blocks(page) {
  return page
    .locator(".tcn-site")
    .evaluateAll((nodes) =>
      nodes.map((d) => ({ label: d.querySelector("summary").textContent, open: d.open })),
    );
}

const ALL = "All Tarvel websites and apps";

test("settings list the shared group, then this site, then the others closed", async ({
  browser,
}) => {
  // The support site comes last in the table, so only the ranking can bring it forward.
  const { page, context } = await visit(browser, "https://support.tarvel.example/help");
  await page.evaluate(() => window.TarvelCookies.open());
  const dialog = page.getByRole("dialog", { name: "Cookie settings for all Tarvel sites" });
  await expect(dialog).toHaveAttribute("aria-modal", "true");
  await expect(dialog.locator("#tcn-title")).toBeFocused();
  await expect(dialog.getByRole("checkbox", { name: "Essential cookies" })).toBeChecked();
  await expect(dialog.getByRole("checkbox")).toBeDisabled();
  await expect(dialog.getByRole("checkbox")).toHaveAccessibleDescription("Always on");

  expect(await blocks(page)).toEqual([
    { label: ALL, open: true },
    { label: "support.tarvel.example this site", open: true },
    { label: "app.budget.tarvel.example", open: false },
    { label: "app.savings.tarvel.example", open: false },
    { label: "id.tarvel.example", open: false },
  ]);
  // A site with a sign-in: its two cookies from the shared wording.
  await expect(dialog.locator(".tcn-site").nth(1).locator(".tcn-list li")).toHaveText([
    "support_sessionShows that you're signed in12 hours",
    "support_loginProtects the sign-in while you're on the Tarvel ID page10 minutes",
  ]);
  // This application's block: name, what, life.
  await expect(
    dialog.locator(".tcn-site", { hasText: "app.budget.tarvel.example" }).locator("li"),
  ).toHaveText([
    "budget_sessionShows that you're signed in30 days",
    "budget_loginProtects the sign-in while you're on the Tarvel ID page10 minutes",
    "tarvel-budget-current (browser storage)Which of your budgets you last openedUntil you clear it",
  ]);
  await expect(dialog.locator(".tcn-site").first().locator("li")).toHaveText([
    "tarvel_cookiesRemembers your cookie choice, for all Tarvel websites and apps1 year",
  ]);
  await expect(dialog.locator(".tcn-off")).toContainText("Analytics, advertising and tracking");
  await expect(dialog.locator(".tcn-off input")).toHaveCount(0);
  for (const [name, href] of [
    ["cookie policy", "https://www.tarvel.example/cookies"],
    ["privacy notice", "https://www.tarvel.example/privacy"],
  ]) {
    const link = dialog.getByRole("link", { name });
    await expect(link).toHaveAttribute("href", href);
    await expect(link).toHaveAttribute("target", "_blank");
    await expect(link).toHaveAttribute("rel", /\bnoopener\b/);
  }
  await context.close();
});

test("sites with no cookies of their own are left out, even the current one", async ({
  browser,
}) => {
  const { page, context } = await visit(browser, "https://www.tarvel.example/");
  await page.getByRole("button", { name: "Cookie settings" }).click();
  await expect(settings(page)).toHaveCount(1);
  const labels = (await blocks(page)).map((b) => b.label);
  expect(labels).toEqual([
    ALL,
    "app.budget.tarvel.example",
    "app.savings.tarvel.example",
    "id.tarvel.example",
    "support.tarvel.example",
  ]);
  await expect(page.locator(".tcn-here")).toHaveCount(0);
  // Only one notice on screen: the banner made way for the settings.
  await expect(page.locator(".tcn")).toHaveCount(1);
  await context.close();
});

// Leaving the settings without saving, by key and by the backdrop.
const leave = {
  Escape: (page) => page.keyboard.press("Escape"),
  backdrop: (page) => page.mouse.click(5, 5),
};

for (const [how, act] of Object.entries(leave)) {
  test(`${how} before the choice goes back to the banner`, async ({ browser }) => {
    const { page, context } = await visit(browser, "https://www.tarvel.example/");
    await page.getByRole("button", { name: "Cookie settings" }).click();
    await expect(settings(page)).toHaveCount(1);
    // A click on the card itself changes nothing.
    await page.locator(".tcn-wide p").first().click();
    await expect(settings(page)).toHaveCount(1);
    await act(page);
    await expect(settings(page)).toHaveCount(0);
    await expect(banner(page)).toHaveCount(1);
    expect(await page.evaluate(() => document.cookie)).toBe("");
    await context.close();
  });

  test(`${how} after the choice closes and returns the focus`, async ({ browser }) => {
    const { page, context } = await visit(browser, "https://www.tarvel.example/", {
      cookie: "1",
    });
    await page.locator("#footer-link").focus();
    await page.keyboard.press("Enter");
    await expect(settings(page)).toHaveCount(1);
    await expect(page.locator("#tcn-title")).toBeFocused();
    await act(page);
    await expect(page.locator(".tcn")).toHaveCount(0);
    await expect(page.locator("#footer-link")).toBeFocused();
    await context.close();
  });
}

test("saving closes everything and gives the focus back to the opener", async ({ browser }) => {
  const { page, context } = await visit(browser, "https://www.tarvel.example/");
  await page.locator("#before").focus();
  await page.evaluate(() => window.TarvelCookies.open());
  await page.getByRole("button", { name: "Save for all Tarvel sites" }).click();
  await expect(page.locator(".tcn")).toHaveCount(0);
  await expect(page.locator("#before")).toBeFocused();
  expect(await page.evaluate(() => document.cookie)).toBe("tarvel_cookies=1");
  await context.close();
});

test("the focus goes nowhere when its opener has left the page", async ({ browser }) => {
  const { page, context } = await visit(browser, "https://app.budget.tarvel.example/");
  await page.locator("#before").focus();
  await page.evaluate(() => window.TarvelCookies.open());
  await page.evaluate(() => document.getElementById("before").remove());
  await page.getByRole("button", { name: "Save for all Tarvel sites" }).click();
  await expect(page.locator(".tcn")).toHaveCount(0);
  expect(await page.evaluate(() => document.activeElement === document.body)).toBe(true);
  await context.close();
});

test("Tab and Shift+Tab stay inside the settings", async ({ browser }) => {
  const { page, context } = await visit(browser, "https://app.budget.tarvel.example/");
  await page.evaluate(() => window.TarvelCookies.open());
  await expect(page.locator("#tcn-title")).toBeFocused();
  const focused = () =>
    page.evaluate(() => {
      const a = document.activeElement;
      return a.closest(".tcn-modal") ? a.textContent : `outside: ${a.outerHTML.slice(0, 60)}`;
    });
  const stops = ["cookie policy", "privacy notice", "Save for all Tarvel sites"];
  const summaries = await page.locator(".tcn-site summary").allTextContents();
  // Document order: the summaries come before the links and the button.
  const order = [...summaries, ...stops];

  // From the heading, Shift+Tab wraps to the last item rather than leaving.
  await page.keyboard.press("Shift+Tab");
  expect(await focused()).toBe("Save for all Tarvel sites");
  await page.keyboard.press("Tab");
  expect(await focused()).toBe(order[0]);
  const forwards = [order[0]];
  for (let i = 1; i < order.length + 1; i++) {
    await page.keyboard.press("Tab");
    forwards.push(await focused());
  }
  expect(forwards).toEqual([...order, order[0]]);
  await page.keyboard.press("Shift+Tab");
  expect(await focused()).toBe("Save for all Tarvel sites");
  const backwards = [];
  for (let i = 0; i < order.length; i++) {
    await page.keyboard.press("Shift+Tab");
    backwards.push(await focused());
  }
  expect(backwards).toEqual([...order.slice(0, -1).reverse(), order.at(-1)]);

  // After a click on the card's text the keys still reach the settings.
  await page.locator(".tcn-wide p").first().click();
  await page.keyboard.press("Shift+Tab");
  expect(await focused()).toBe("Save for all Tarvel sites");
  await page.locator(".tcn-wide p").first().click();
  await page.keyboard.press("Tab");
  expect(await focused()).toBe(order[0]);
  await context.close();
});

// The footer hook works wherever the notice runs, on anything inside the link too, and keeps
// the link from being followed.
const hooks = [
  "https://www.tarvel.example/",
  "https://app.budget.tarvel.example/",
  "https://shop.other.example/",
];
for (const url of hooks) {
  test(`a data-cookie-settings link opens the settings on ${new URL(url).host}`, async ({
    browser,
  }) => {
    const { page, context } = await visit(browser, url, { desktop: true });
    await expect(page.locator(".tcn")).toHaveCount(0);
    await page.locator("#inside").click();
    await expect(settings(page)).toHaveCount(1);
    expect(page.url()).toBe(url);
    // Other links are left alone.
    await page.keyboard.press("Escape");
    await expect(banner(page)).toHaveCount(1);
    await page.getByRole("button", { name: "OK, got it" }).click();
    await page.locator("#about").click();
    await expect(page).toHaveURL(new URL("/about", url).href);
    await context.close();
  });
}
