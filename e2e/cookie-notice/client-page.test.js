// The notice as the budget client ships it: the service serves the files unchanged from the
// client's build, the client page never pops the banner, and the opener still works there.
import { readFileSync } from "node:fs";
import { test, expect } from "@playwright/test";
import { startService } from "../support/service.js";

let service;
test.beforeAll(async () => {
  service = await startService();
});
test.afterAll(async () => {
  await service?.stop();
});

test("the client page carries the notice without popping it up", async ({ page, request }) => {
  for (const file of ["cookie-notice.js", "cookie-notice.css"]) {
    const answer = await request.get(`${service.origin}/cookie-notice/${file}`);
    expect(answer.ok()).toBe(true);
    const source = readFileSync(new URL(`../../client/cookie-notice/${file}`, import.meta.url));
    expect(Buffer.compare(await answer.body(), source)).toBe(0);
  }

  await page.goto(service.origin + "/");
  await expect.poll(() => page.evaluate(() => typeof window.TarvelCookies?.open)).toBe("function");
  await expect(page.locator(".tcn")).toHaveCount(0);
  await expect(page.locator("#tcn-css")).toHaveCount(0);

  await page.evaluate(() => window.TarvelCookies.open());
  await expect(
    page.getByRole("dialog", { name: "Cookie settings for all Tarvel sites" }),
  ).toBeVisible();
  await expect(page.locator("#tcn-css")).toHaveAttribute(
    "href",
    `${service.origin}/cookie-notice/cookie-notice.css`,
  );
  await expect(page.locator(".tcn-site summary")).toContainText(["app.budget.tarvel.example"]);
  await page.getByRole("button", { name: "Save for all Tarvel sites" }).click();
  await expect(page.locator(".tcn")).toHaveCount(0);
  const cookies = await page.context().cookies();
  expect(cookies.find((c) => c.name === "tarvel_cookies")).toMatchObject({
    value: "1",
    domain: "127.0.0.1",
    secure: false,
  });
});
