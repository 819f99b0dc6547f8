// Tarvel cookie notice, shared by every Tarvel website and app. Tarvel only uses cookies that
// are essential, so there is nothing to switch: the notice tells people which cookies there are
// and remembers, for a year and across all Tarvel sites, that they have seen it.
// Self-contained: it shares nothing with the page but `TarvelCookies.open()` and the
// `data-cookie-settings` hook.
(function () {
  "use strict";

  // ---- Sites and addresses: the one table to change when the sites change. ----

  // Every Tarvel site lies under this domain, so one cookie here answers for all of them.
  const MAKER = "tarvel.example";
  const POLICY = "https://www.tarvel.example/cookies";
  const PRIVACY = "https://www.tarvel.example/privacy";

  // Public websites: the only hosts where the banner pops up by itself. App hosts and
  // Tarvel ID are left out on purpose; there the notice opens only on request.
  const WEBSITES = [
    "tarvel.example",
    "www.tarvel.example",
    "budget.tarvel.example",
    "savings.tarvel.example",
  ];

  // Named in the first paragraph of the settings.
  const EVERYWHERE =
    "tarvel.example and the Tarvel Budget and Tarvel Savings websites, " +
    "Tarvel ID and your Tarvel account, the Tarvel Budget and Tarvel Savings web apps, " +
    "and the Tarvel apps for desktop and phone.";

  const NAME = "tarvel_cookies";
  const VERSION = "1";
  const MAX_AGE = 31536000; // 365 days
  const ALL = "All Tarvel websites and apps";

  const row = (name, what, life) => ({ name, what, life });
  const notice = row(
    NAME,
    "Remembers your cookie choice, for all Tarvel websites and apps",
    "1 year",
  );
  const signIn = (session, login) => [
    row(session, "Shows that you're signed in", "12 hours"),
    row(login, "Protects the sign-in while you're on the Tarvel ID page", "10 minutes"),
  ];

  // Site label → its cookies, in the order the settings list them (after the shared group and
  // the current site). Sites with no cookies of their own stay here but are not listed.
  const SITES = new Map([
    [ALL, [notice]],
    [
      "app.budget.tarvel.example",
      [
        row("budget_session", "Shows that you're signed in", "30 days"),
        row(
          "budget_login",
          "Protects the sign-in while you're on the Tarvel ID page",
          "10 minutes",
        ),
        row(
          "tarvel-budget-current (browser storage)",
          "Which of your budgets you last opened",
          "Until you clear it",
        ),
      ],
    ],
    ["app.savings.tarvel.example", signIn("savings_session", "savings_login")],
    [
      "id.tarvel.example",
      [
        row("tid_session", "Keeps you signed in to Tarvel ID", "30 days"),
        row("tid_csrf", "Protects Tarvel ID's forms from being sent by other sites", "1 hour"),
      ],
    ],
    ["support.tarvel.example", signIn("support_session", "support_login")],
    ["www.tarvel.example", []],
    ["budget.tarvel.example", []],
    ["savings.tarvel.example", []],
  ]);

  // ---- Where we are. ----

  const host = location.hostname;
  const shared = host === MAKER || host.endsWith("." + MAKER);
  const script = document.currentScript;
  const base =
    (script && script.src) || new URL("/cookie-notice/cookie-notice.js", location.href).href;
  const stylesheet = new URL("cookie-notice.css", base).href;

  let box = null;
  let opener = null;
  // The notice's stylesheet: not yet asked for, "loading" or "ready". The notice is shown only
  // once it is ready, so nobody sees it unstyled (nor presses where its layers are not laid
  // out yet). What waits for it:
  let sheet = null;
  const waiting = [];

  // ---- The cookie. ----

  function seen() {
    return document.cookie.split(/;\s*/).includes(NAME + "=" + VERSION);
  }

  function remember() {
    let text = NAME + "=" + VERSION + "; Max-Age=" + MAX_AGE + "; Path=/; SameSite=Lax";
    if (location.protocol === "https:") text += "; Secure";
    if (shared) text += "; Domain=" + MAKER;
    document.cookie = text;
  }

  function inApp() {
    if (window.__tarvelDesktop === true) return true;
    try {
      const wrapper = window.Capacitor;
      if (wrapper && wrapper.isNativePlatform && wrapper.isNativePlatform()) return true;
    } catch {
      // A half-loaded wrapper is no wrapper.
    }
    return /\bTarvelApp\//.test(navigator.userAgent);
  }

  // ---- Building. ----

  function h(tag, attributes, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes || {})) {
      if (key.startsWith("on")) node.addEventListener(key.slice(2), value);
      else if (value === true) node.setAttribute(key, "");
      else if (value !== null && value !== false && value !== undefined)
        node.setAttribute(key, String(value));
    }
    for (const child of children.flat(Infinity)) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child);
    }
    return node;
  }

  function link(href, text) {
    return h("a", { href, target: "_blank", rel: "noopener" }, text);
  }

  // Adds the stylesheet once and runs `ready` when it has loaded. A stylesheet the page
  // already has was loaded before this deferred script ran. One that fails to load lets the
  // notice show unstyled rather than not at all.
  function styles(ready) {
    if (sheet === null && document.getElementById("tcn-css")) sheet = "ready";
    if (sheet === null) {
      sheet = "loading";
      const loaded = () => {
        sheet = "ready";
        waiting.splice(0).forEach((run) => run());
      };
      document.head.append(
        h("link", {
          id: "tcn-css",
          rel: "stylesheet",
          href: stylesheet,
          onload: loaded,
          onerror: loaded,
        }),
      );
    }
    if (sheet === "ready") ready();
    else waiting.push(ready);
  }

  function banner() {
    return h(
      "div",
      {
        class: "tcn",
        role: "dialog",
        "aria-labelledby": "tcn-title",
        "aria-describedby": "tcn-text",
      },
      h(
        "div",
        { class: "tcn-card" },
        h("h2", { id: "tcn-title" }, "Cookies"),
        h(
          "p",
          { id: "tcn-text" },
          "We only use cookies that are essential for signing in and keeping Tarvel secure. " +
            "No analytics, no ads and no tracking.",
        ),
        h(
          "p",
          { class: "tcn-muted" },
          "Your choice applies to all Tarvel websites and apps, so you'll only see this once.",
        ),
        h(
          "div",
          { class: "tcn-actions" },
          h(
            "button",
            { type: "button", class: "tcn-btn tcn-ghost", onclick: () => show(true) },
            "Cookie settings",
          ),
          h("button", { type: "button", class: "tcn-btn tcn-primary", onclick: ok }, "OK, got it"),
        ),
      ),
    );
  }

  // Shared group first, then this site, then the rest in table order.
  function siteBlocks() {
    const rank = (label) => (label === ALL ? 0 : label === host ? 1 : 2);
    return [...SITES]
      .filter(([, rows]) => rows.length > 0)
      .sort(([a], [b]) => rank(a) - rank(b))
      .map(([label, rows]) =>
        h(
          "details",
          { class: "tcn-site", open: rank(label) < 2 },
          h(
            "summary",
            null,
            label,
            rank(label) === 1 && [" ", h("span", { class: "tcn-here" }, "this site")],
          ),
          h(
            "ul",
            { class: "tcn-list" },
            rows.map((r) =>
              h(
                "li",
                null,
                h("code", null, r.name),
                h("span", null, r.what),
                h("span", { class: "tcn-muted" }, r.life),
              ),
            ),
          ),
        ),
      );
  }

  function settings() {
    return h(
      "div",
      {
        class: "tcn tcn-modal",
        role: "dialog",
        "aria-modal": "true",
        "aria-labelledby": "tcn-title",
        // A click on the card's text keeps the focus in the dialog, so its keys still work.
        tabindex: "-1",
      },
      h(
        "div",
        { class: "tcn-card tcn-wide" },
        h("h2", { id: "tcn-title", tabindex: "-1" }, "Cookie settings for all Tarvel sites"),
        h(
          "p",
          null,
          "These settings cover every Tarvel website and app: " +
            EVERYWHERE +
            " Whatever you choose here applies to all of them.",
        ),
        h(
          "div",
          { class: "tcn-cat" },
          h(
            "div",
            { class: "tcn-cat-head" },
            h("h3", { class: "tcn-cat-name" }, "Essential"),
            h(
              "span",
              { class: "tcn-switch" },
              h("input", {
                type: "checkbox",
                checked: true,
                disabled: true,
                "aria-label": "Essential cookies",
                "aria-describedby": "tcn-always",
              }),
              h("span", { id: "tcn-always" }, "Always on"),
            ),
          ),
          h(
            "p",
            { class: "tcn-muted" },
            "Needed to sign you in, keep your account secure and remember choices you make. " +
              "Without them, Tarvel doesn't work.",
          ),
          siteBlocks(),
        ),
        h(
          "div",
          { class: "tcn-cat tcn-off" },
          h(
            "div",
            { class: "tcn-cat-head" },
            h("h3", { class: "tcn-cat-name" }, "Analytics, advertising and tracking"),
          ),
          h(
            "p",
            { class: "tcn-muted" },
            "We don't use any, on any Tarvel site. If that ever changes, we'll ask you first " +
              "and they'll be off unless you turn them on.",
          ),
        ),
        h(
          "p",
          { class: "tcn-muted" },
          "More in our ",
          link(POLICY, "cookie policy"),
          " and ",
          link(PRIVACY, "privacy notice"),
          ". You can reopen these settings from “Cookie settings” at the bottom of any Tarvel page.",
        ),
        h(
          "div",
          { class: "tcn-actions" },
          h(
            "button",
            { type: "button", class: "tcn-btn tcn-primary", onclick: ok },
            "Save for all Tarvel sites",
          ),
        ),
      ),
    );
  }

  // ---- Showing and closing. ----

  // Leaving the settings without saving: before the choice is remembered the banner comes
  // back, so the question is still asked; afterwards everything closes.
  function back() {
    if (seen()) close();
    else show(false);
  }

  // Keeps Tab inside the settings. The heading holds the focus when they open and is not an
  // item itself, so Shift+Tab from it wraps to the last item instead of leaving the dialog.
  function trap(event) {
    const items = [...box.querySelectorAll("a[href], summary, button:not([disabled])")];
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement);
    const first = items[0];
    const last = items[items.length - 1];
    if (event.shiftKey && at <= 0) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (at === -1 || at === items.length - 1)) {
      event.preventDefault();
      first.focus();
    }
  }

  function show(detail) {
    if (box) box.remove();
    const next = detail ? settings() : banner();
    box = next;
    if (detail) {
      next.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          back();
        } else if (event.key === "Tab") {
          trap(event);
        }
      });
      next.addEventListener("click", (event) => {
        if (event.target === event.currentTarget) back();
      });
    }
    styles(() => {
      // Closed, or replaced by another showing, while the stylesheet was on its way.
      if (box !== next) return;
      document.body.append(next);
      if (detail) next.querySelector("#tcn-title").focus({ preventScroll: true });
    });
  }

  function close() {
    if (!box) return;
    box.remove();
    box = null;
    if (opener && opener.isConnected && typeof opener.focus === "function") opener.focus();
    opener = null;
  }

  function ok() {
    remember();
    close();
  }

  function open() {
    opener = document.activeElement;
    show(true);
  }

  function start() {
    if (!seen() && WEBSITES.includes(host) && !inApp()) show(false);
  }

  window.TarvelCookies = { open };

  document.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target : null;
    if (!target || !target.closest("[data-cookie-settings]")) return;
    event.preventDefault();
    window.TarvelCookies.open();
  });

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", start);
  else start();
})();
