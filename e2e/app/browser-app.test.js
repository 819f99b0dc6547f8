// The whole app in Chromium, signed in through the service's own sign-in pages against a real
// OpenID Connect provider over https: the provider's certificate is trusted by the browser's own
// certificate store and by the service's --identity-ca-file, and by nothing else.
import { test, expect } from "@playwright/test";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startService } from "../support/service.js";
import { startTestProvider } from "../support/test-provider.js";
import { launchTrustingBrowser } from "../support/trusting-browser.js";
import { firstHour, writeStatement } from "./scenario.js";
import { playwrightUi } from "./hosts.js";

test.setTimeout(300_000);

const person = { email: "sam@example.com", password: "correct horse 42", name: "Sam Taylor" };
let folder, provider, service, browser;

test.beforeAll(async () => {
  folder = mkdtempSync(path.join(tmpdir(), "tarvel-browser-app-"));
  const setUp = await startTestProvider(folder, [person]);
  provider = setUp.provider;
  service = await startService({ localSignIn: false, args: setUp.serviceArgs });
  setUp.acceptService(service.origin);
  browser = await launchTrustingBrowser(folder, setUp.certificate);
});

test.afterAll(async () => {
  await browser?.close();
  await service?.stop();
  await provider?.close();
  rmSync(folder, { recursive: true, force: true });
});

test("sign in at the provider through the service's pages, use the app, export, sign out", async () => {
  const context = await browser.newContext({
    viewport: { width: 1280, height: 840 },
    acceptDownloads: true,
  });
  const page = await context.newPage();
  const ui = playwrightUi(page, {
    shots: test.info().outputPath("screens"),
    serviceOrigin: service.origin,
  });
  const statement = writeStatement(folder);

  await page.goto(`${service.origin}/`);
  await ui.click("Sign in with Tarvel ID");
  // The provider's own page, reached over verified https.
  await expect(page).toHaveURL(new RegExp(`^${provider.origin}/authorize\\?`));
  await expect(page.getByRole("heading", { name: "Sign in to Tarvel ID" })).toBeVisible();
  const asked = new URL(page.url()).searchParams;
  expect(asked.get("redirect_uri")).toBe(`${service.origin}/auth/callback`);
  expect(asked.get("code_challenge_method")).toBe("S256");
  expect(asked.has("prompt")).toBe(false);
  await page.getByLabel("E-mail address").fill(person.email);
  await page.getByLabel("Password").fill(person.password);
  await page.getByRole("button", { name: "Sign in" }).click();

  await firstHour(ui, { statement });
  // The service, not the browser, exchanged the code, with the verifier and its secret.
  const token = provider.requests.filter((r) => r.path === "/token");
  expect(token).toHaveLength(1);

  // The export arrives as a download holding every imported transaction.
  const download = page.waitForEvent("download");
  await ui.click("Export");
  const file = path.join(folder, "export.csv");
  await (await download).saveAs(file);
  const lines = readFileSync(file, "utf8").trim().split("\n");
  expect(lines).toHaveLength(statement.count + 1);
  expect(lines.filter((l) => l.includes("NETFLIX.COM"))).toHaveLength(4);

  // Dark pictures of the main pages.
  await page.emulateMedia({ colorScheme: "dark" });
  for (const hash of ["#/home", "#/budget", "#/forecast"]) {
    await ui.go(hash);
    await page.locator(".page").first().waitFor();
    await ui.shot(`dark-${hash.slice(2)}`);
  }
  await page.emulateMedia({ colorScheme: "light" });

  // Sign-out ends the session on the service, not just in the page.
  const cookie = (await context.cookies()).find((c) => c.httpOnly);
  await ui.click("Your account");
  await ui.click("Sign out", "menu");
  await ui.see("Sign in with Tarvel ID");
  const me = await fetch(`${service.origin}/api/me`, {
    headers: { Cookie: `${cookie.name}=${cookie.value}` },
  });
  expect(me.status).toBe(401);
  await page.reload();
  await ui.see("Sign in with Tarvel ID");
  await context.close();
});
