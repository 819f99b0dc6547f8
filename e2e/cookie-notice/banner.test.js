// When the banner pops up by itself, and what "OK, got it" writes.
import { test, expect } from "@playwright/test";
import { visit, banner, settings, NAME } from "./site.js";

const TARVEL_APP_UA =
  "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) TarvelApp/2.3 Mobile";

const popUps = [
  { why: "a website, no cookie", url: "https://www.tarvel.example/", shown: true },
  { why: "the bare maker domain", url: "https://tarvel.example/pricing", shown: true },
  { why: "a product website over http", url: "http://budget.tarvel.example/", shown: true },
  {
    why: "an earlier version's cookie",
    url: "https://www.tarvel.example/",
    cookie: "0",
    shown: true,
  },
  {
    why: "a value that only starts with 1",
    url: "https://www.tarvel.example/",
    cookie: "10",
    shown: true,
  },
  { why: "the choice already made", url: "https://www.tarvel.example/", cookie: "1", shown: false },
  { why: "the budget web app", url: "https://app.budget.tarvel.example/", shown: false },
  { why: "Tarvel ID", url: "https://id.tarvel.example/login", shown: false },
  { why: "a foreign host", url: "https://shop.other.example/", shown: false },
  { why: "a sub-domain of a website", url: "https://beta.www.tarvel.example/", shown: false },
  { why: "the desktop app", url: "https://www.tarvel.example/", desktop: true, shown: false },
  {
    why: "the phone app's wrapper",
    url: "https://www.tarvel.example/",
    nativeWrapper: true,
    shown: false,
  },
  {
    why: "the wrapper in a browser",
    url: "https://www.tarvel.example/",
    nativeWrapper: false,
    shown: true,
  },
  {
    why: "the app's user agent",
    url: "https://www.tarvel.example/",
    userAgent: TARVEL_APP_UA,
    shown: false,
  },
  {
    why: "TarvelApp/ inside another word",
    url: "https://www.tarvel.example/",
    userAgent: "Mozilla/5.0 NotTarvelApp/1.0",
    shown: true,
  },
];

for (const { why, shown, url, ...options } of popUps) {
  test(`banner ${shown ? "pops up" : "stays away"}: ${why}`, async ({ browser }) => {
    const { page, context } = await visit(browser, url, options);
    // The script has run by the time the page has loaded.
    expect(await page.evaluate(() => typeof window.TarvelCookies?.open)).toBe("function");
    await expect(banner(page)).toHaveCount(shown ? 1 : 0);
    await expect(settings(page)).toHaveCount(0);
    if (shown) {
      const dialog = page.getByRole("dialog", { name: "Cookies" });
      await expect(dialog).toHaveAccessibleDescription(
        "We only use cookies that are essential for signing in and keeping Tarvel secure. " +
          "No analytics, no ads and no tracking.",
      );
      await expect(dialog).not.toHaveAttribute("aria-modal", /.*/);
      await expect(dialog.getByRole("button")).toHaveText(["Cookie settings", "OK, got it"]);
      await expect(dialog).toContainText(
        "Your choice applies to all Tarvel websites and apps, so you'll only see this once.",
      );
    } else {
      // Nothing shown means nothing fetched either.
      await expect(page.locator("#tcn-css")).toHaveCount(0);
    }
    await context.close();
  });
}

const writes = [
  {
    why: "a website over https: Secure and the maker's domain",
    url: "https://www.tarvel.example/",
    website: true,
    text: "tarvel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax; Secure; Domain=tarvel.example",
    stored: { domain: ".tarvel.example", secure: true },
  },
  {
    why: "a website over http: the maker's domain, not Secure",
    url: "http://budget.tarvel.example/",
    website: true,
    text: "tarvel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax; Domain=tarvel.example",
    stored: { domain: ".tarvel.example", secure: false },
  },
  {
    why: "a foreign host over https: no Domain",
    url: "https://shop.other.example/",
    text: "tarvel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax; Secure",
    stored: { domain: "shop.other.example", secure: true },
  },
  {
    why: "a foreign host over http: neither",
    url: "http://localhost:8123/",
    text: "tarvel_cookies=1; Max-Age=31536000; Path=/; SameSite=Lax",
    stored: { domain: "localhost", secure: false },
  },
];

for (const { why, url, website, text, stored } of writes) {
  test(`the choice is remembered on ${why}`, async ({ browser }) => {
    const { page, context } = await visit(browser, url);
    // Foreign hosts never show the banner, so the settings are opened from the footer there.
    if (website) {
      await page.getByRole("button", { name: "OK, got it" }).click();
    } else {
      await page.locator("#inside").click();
      await page.getByRole("button", { name: "Save for all Tarvel sites" }).click();
    }
    const after = Date.now() / 1000;
    await expect(page.locator(".tcn")).toHaveCount(0);
    expect(await page.evaluate(() => window.__cookieWrites)).toEqual([text]);

    const [cookie] = (await context.cookies()).filter((c) => c.name === NAME);
    expect(cookie).toMatchObject({ value: "1", path: "/", sameSite: "Lax", ...stored });
    // A year from the moment it was written, give or take the test's own run.
    expect(cookie.expires).toBeGreaterThan(after + 31536000 - 120);
    expect(cookie.expires).toBeLessThan(after + 31536000 + 5);

    // The same browser is not asked again on this host.
    await page.reload();
    await expect(page.locator(".tcn")).toHaveCount(0);
    await context.close();
  });
}

test("one answer on one website covers the other websites", async ({ browser }) => {
  const { page, context } = await visit(browser, "https://www.tarvel.example/");
  await page.getByRole("button", { name: "OK, got it" }).click();
  await page.goto("https://savings.tarvel.example/");
  expect(await page.evaluate(() => typeof window.TarvelCookies)).toBe("object");
  await expect(page.locator(".tcn")).toHaveCount(0);
  await context.close();
});
