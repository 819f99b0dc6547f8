// The scenario's `ui` in each host: Playwright's page in Chromium, WebDriver in the real shell.
// Both find controls with the same in-page finder, so the steps mean the same thing in both.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { expect } from "@playwright/test";
import { Key } from "selenium-webdriver";
import { FINDER } from "./scenario.js";
import { until } from "../shell/support.js";

// Asks the service, from the page and with the page's own sign-in, whether the AI is still at work.
const AI_WORKING = `async (origin) => {
  const id = localStorage.getItem("tarvel-budget-current");
  const token = localStorage.getItem("tarvel-budget-token");
  const res = await fetch(origin + "/api/b/" + encodeURIComponent(id) + "/jobs", {
    headers: token ? { Authorization: "Bearer " + token } : {},
  });
  return res.ok ? (await res.json()).working : true;
}`;

// A page that draws itself again (the AI finishing, a poll) replaces the element just found: find
// it once more and act again, as a person would. WebKit's driver may name the fault only in the
// error's name, with an empty message.
async function again(act) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await act();
    } catch (error) {
      const said = `${error?.name} ${error?.message}`;
      if (attempt >= 5 || !/not attached|stale ?element|was not found/i.test(said)) throw error;
    }
  }
}

// A script run while the page is being replaced (a sign-out loads the page again) fails with the
// frame gone: for a poll, that is "not yet".
async function unlessUnloading(run) {
  try {
    return await run();
  } catch (error) {
    if (/NoSuchFrame|unload/i.test(`${error?.name} ${error?.message}`)) return null;
    throw error;
  }
}

// Pictures are numbered in the order they were taken, across restarts of the app.
const taken = new Map();
function shotNamer(folder) {
  mkdirSync(folder, { recursive: true });
  return (name) => {
    const n = (taken.get(folder) ?? 0) + 1;
    taken.set(folder, n);
    return path.join(folder, `${String(n).padStart(2, "0")}-${name}.png`);
  };
}

// A picture shows the page as a person sees it once it has settled: drawn, with no toast over it.
const SETTLED = `document.querySelector("h1") !== null &&
  (document.querySelector("#main") === null || document.querySelector("#main h1") !== null) &&
  document.querySelector("#main .loading") === null &&
  document.querySelector(".toast") === null`;

export function playwrightUi(page, { shots, serviceOrigin }) {
  const shotPath = shotNamer(shots);
  const find = async (kind, name, scope) => {
    const handle = await until(
      async () => {
        const h = await page.evaluateHandle(
          `(${FINDER})(${JSON.stringify(kind)}, ${JSON.stringify(name)}, ${JSON.stringify(scope ?? "")})`,
        );
        const element = h.asElement();
        if (!element) await h.dispose();
        return element;
      },
      `${kind} "${name}"${scope ? ` in ${scope}` : ""}`,
    );
    return handle;
  };
  const ui = {
    async click(name, scope) {
      await again(async () => (await find("action", name, scope)).click());
    },
    async fill(label, value, scope) {
      await again(async () => (await find("field", label, scope)).fill(value));
    },
    async check(label, scope) {
      await again(async () => (await find("field", label, scope)).check());
    },
    async file(label, file, scope) {
      await again(async () => (await find("field", label, scope)).setInputFiles(file));
    },
    value(label, scope) {
      return again(async () => (await find("field", label, scope)).inputValue());
    },
    async press(key) {
      await page.keyboard.press(key);
    },
    async see(text) {
      await expect(page.getByText(text, { exact: false }).first()).toBeVisible({ timeout: 30_000 });
    },
    async go(hash) {
      await page.evaluate((h) => (window.location.hash = h), hash);
    },
    async count(selector) {
      return page.locator(selector).count();
    },
    texts(selector) {
      return page.locator(selector).allTextContents();
    },
    waitFor: (check, what) => until(async () => (await check()) || null, what),
    async aiSettled() {
      await until(
        async () => !(await page.evaluate(`(${AI_WORKING})(${JSON.stringify(serviceOrigin)})`)),
        "the AI to finish",
        120_000,
      );
    },
    async shot(name) {
      await until(() => page.evaluate(SETTLED), "the page to settle");
      await page.screenshot({ path: shotPath(name) });
    },
  };
  return ui;
}

export function webdriverUi(driver, { shots, serviceOrigin }) {
  const shotPath = shotNamer(shots);
  const find = (kind, name, scope) =>
    until(
      () =>
        driver.executeScript(
          `return (${FINDER})(arguments[0], arguments[1], arguments[2]);`,
          kind,
          name,
          scope ?? "",
        ),
      `${kind} "${name}"${scope ? ` in ${scope}` : ""}`,
    );
  const keys = { Tab: Key.TAB, Enter: Key.ENTER, Escape: Key.ESCAPE };
  const ui = {
    async click(name, scope) {
      await again(async () => (await find("action", name, scope)).click());
    },
    async fill(label, value, scope) {
      await again(async () => {
        const box = await find("field", label, scope);
        await box.clear();
        await box.sendKeys(value);
      });
    },
    async check(label, scope) {
      await again(async () => {
        const box = await find("field", label, scope);
        if (!(await box.isSelected())) await box.click();
      });
    },
    async file(label, file, scope) {
      await again(async () => (await find("field", label, scope)).sendKeys(file));
    },
    value(label, scope) {
      return again(async () => (await find("field", label, scope)).getAttribute("value"));
    },
    async press(key) {
      await driver.actions().sendKeys(keys[key]).perform();
    },
    async see(text) {
      await until(
        () =>
          unlessUnloading(() =>
            driver.executeScript(
              `const t = arguments[0];
             const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
             for (let n = walker.nextNode(); n; n = walker.nextNode()) {
               if (n.textContent.includes(t) && n.parentElement.getClientRects().length) return true;
             }
             return null;`,
              text,
            ),
          ),
        `"${text}" on the screen`,
        30_000,
      );
    },
    async go(hash) {
      await driver.executeScript("window.location.hash = arguments[0]", hash);
    },
    async count(selector) {
      return driver.executeScript(
        "return document.querySelectorAll(arguments[0]).length",
        selector,
      );
    },
    texts(selector) {
      return driver.executeScript(
        "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)",
        selector,
      );
    },
    waitFor: (check, what) => until(async () => (await check()) || null, what),
    async aiSettled() {
      await until(
        async () =>
          !(await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
             (${AI_WORKING})(arguments[0]).then(done, () => done(true));`,
            serviceOrigin,
          )),
        "the AI to finish",
        120_000,
      );
    },
    async shot(name) {
      await until(() => driver.executeScript(`return ${SETTLED}`), "the page to settle");
      // Two frames, so what was just drawn has been painted.
      await driver.executeAsyncScript(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
      );
      writeFileSync(shotPath(name), Buffer.from(await driver.takeScreenshot(), "base64"));
    },
  };
  return ui;
}
