// The service upgrading its data after an update: the page waits calmly behind its waiting
// screen, asks again when the service says to, and carries on where the person was.
import { test } from "@playwright/test";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { startService } from "../support/service.js";
import {
  addAccount,
  devClient,
  expect,
  openInBrowser,
  personalBudget,
} from "../pages/pages-support.js";

test("a person working when the service restarts to upgrade waits, then carries on", async ({
  page,
}) => {
  const dir = mkdtempSync(path.join(tmpdir(), "tarvel-upgrading-"));
  const db = path.join(dir, "budget.sqlite");
  const hold = path.join(dir, "hold");
  let service = await startService({ db });
  try {
    const budget = await personalBudget(await devClient(service.origin));
    await addAccount(budget, { name: "Everyday" });
    await openInBrowser(page, service.origin, "#/accounts");
    await expect(page.locator(".main")).toContainText("Everyday");

    // The service starts again on the same file and port, upgrading until the hold goes.
    const port = service.port;
    await service.stop();
    writeFileSync(hold, "");
    service = await startService({
      db,
      args: ["--port", String(port)],
      env: { TARVEL_UPGRADE_HOLD_FILE: hold },
    });
    const asked = page.waitForResponse((res) => res.status() === 503);
    await page.evaluate(() => (window.location.hash = "#/plan"));
    const upgrading = await asked;
    expect(await upgrading.json()).toMatchObject({ upgrading: true });
    expect(upgrading.headers()["retry-after"]).toBe("5");

    const waiting = page.locator(".upgrading");
    await expect(waiting).toBeVisible();
    await expect(waiting).toHaveAttribute("role", "status");
    await expect(waiting.locator("h1")).toHaveText("Upgrading your data");
    await expect(waiting).toContainText(
      "Tarvel Budget is upgrading your data for this version. This can take a few minutes; it opens by itself when it is done.",
    );
    // No error shown meanwhile: the call only takes longer.
    await expect(page.locator(".toast")).toHaveCount(0);

    rmSync(hold);
    await expect(waiting).toHaveCount(0);
    await expect(page.locator(".main h1.view-title")).toHaveText("The plan");
    expect(new URL(page.url()).hash).toBe("#/plan");
  } finally {
    await service.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
