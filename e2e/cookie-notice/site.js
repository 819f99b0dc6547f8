// A small stand-in website for the cookie notice: every request to any host is answered from
// here (Chromium has no network in the tests), so the notice can be tried on the maker's
// websites, its app hosts and foreign hosts, over http and https.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const noticeDir = fileURLToPath(new URL("../../client/cookie-notice/", import.meta.url));

export const NAME = "tarvel_cookies";

// The page: some focusable content before and after, a footer link with the settings hook
// and something inside it, and the notice loaded the way sites load it.
function pageHtml({ script = "/cookie-notice/cookie-notice.js", head = "" }) {
  return `<!doctype html>
<html lang="en-GB">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <title>Tarvel test page</title>
    ${head}
    ${script ? `<script defer src="${script}"></script>` : ""}
  </head>
  <body style="font-family: sans-serif; margin: 0; padding: 24px">
    <main>
      <h1>Tarvel</h1>
      <p>Household money, kept simple.</p>
      <button type="button" id="before">Start</button>
      <p style="height: 900px">Long page to show the banner over content.</p>
    </main>
    <footer>
      <a href="/cookies" id="footer-link" data-cookie-settings><span id="inside">Cookie settings</span></a>
      <a href="/about" id="about">About</a>
    </footer>
  </body>
</html>`;
}

// Records every text the page writes to document.cookie, in order, so the exact attribute
// list can be checked as well as what the browser made of it.
function recordCookieWrites() {
  const real = Object.getOwnPropertyDescriptor(Document.prototype, "cookie");
  window.__cookieWrites = [];
  Object.defineProperty(Document.prototype, "cookie", {
    configurable: true,
    get() {
      return real.get.call(this);
    },
    set(value) {
      window.__cookieWrites.push(value);
      real.set.call(this, value);
    },
  });
}

// Serves the stand-in site on every host. Counts requests for the notice's files by address.
export async function serveSite(context, options = {}) {
  const requests = [];
  await context.addInitScript(recordCookieWrites);
  if (options.desktop) await context.addInitScript(() => (window.__tarvelDesktop = true));
  if (options.nativeWrapper !== undefined) {
    await context.addInitScript(
      (native) => (window.Capacitor = { isNativePlatform: () => native }),
      options.nativeWrapper,
    );
  }
  await context.route(/^https?:\/\//, async (route) => {
    const url = new URL(route.request().url());
    requests.push(url.href);
    if (url.pathname.endsWith("/cookie-notice.js") || url.pathname.endsWith("/cookie-notice.css")) {
      const file = url.pathname.slice(url.pathname.lastIndexOf("/") + 1);
      return route.fulfill({
        contentType: file.endsWith(".js") ? "text/javascript" : "text/css",
        body: readFileSync(noticeDir + file),
      });
    }
    if (url.pathname.endsWith(".ico")) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ contentType: "text/html; charset=utf-8", body: pageHtml(options) });
  });
  return { requests };
}

// Opens `url` in a fresh context of the stand-in site, optionally with a notice cookie set
// beforehand. Answers the page and the site's request log.
export async function visit(
  browser,
  url,
  { cookie, userAgent, colorScheme, viewport, ...site } = {},
) {
  const context = await browser.newContext({
    ...(userAgent ? { userAgent } : {}),
    ...(colorScheme ? { colorScheme } : {}),
    ...(viewport ? { viewport } : {}),
  });
  const { requests } = await serveSite(context, site);
  if (cookie !== undefined) await context.addCookies([{ name: NAME, value: cookie, url }]);
  const page = await context.newPage();
  await page.goto(url);
  return { page, context, requests };
}

export const banner = (page) => page.locator(".tcn:not(.tcn-modal)");
export const settings = (page) => page.locator(".tcn.tcn-modal");

// Resolves once the notice's stylesheet has loaded, so looks and layout can be measured.
export async function styled(page) {
  await page.waitForFunction(() => {
    const link = document.getElementById("tcn-css");
    return Boolean(link && link.sheet);
  });
}
