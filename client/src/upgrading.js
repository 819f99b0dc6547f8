// While the service upgrades its database after an update it answers every call with 503 and
// `{"upgrading": true}`. The page then shows a calm waiting screen over whatever it was doing,
// asks again after the Retry-After the service gave, and carries on with the answer when it
// comes: the call that met the upgrade simply takes longer.
import { el } from "./ui.js";

// Without a usable Retry-After the page asks again after this long; it never waits less than a
// second nor more than a minute between two questions.
const DEFAULT_WAIT_MS = 5000;
const SHORTEST_WAIT_MS = 1000;
const LONGEST_WAIT_MS = 60000;

const OUR_WORDS =
  "Tarvel Budget is upgrading your data for this version. This can take a few minutes; it opens by itself when it is done.";

// Retry-After is whole seconds or an HTTP date.
export function retryDelayMs(header, now = Date.now()) {
  const text = (header ?? "").trim();
  let ms = DEFAULT_WAIT_MS;
  if (/^\d+$/.test(text)) {
    ms = Number(text) * 1000;
  } else if (text) {
    const at = Date.parse(text);
    if (!Number.isNaN(at)) ms = at - now;
  }
  return Math.min(LONGEST_WAIT_MS, Math.max(SHORTEST_WAIT_MS, ms));
}

// The service's words when the answer says it is upgrading, else null.
export async function upgradingMessage(res) {
  if (res.status !== 503) return null;
  try {
    const data = await res.clone().json();
    if (data?.upgrading !== true) return null;
    return typeof data.error === "string" && data.error ? data.error : OUR_WORDS;
  } catch {
    return null;
  }
}

let screen = null;

export function showUpgrading(message) {
  if (!screen) {
    screen = el(
      "div",
      { class: "upgrading", role: "status", "aria-live": "polite" },
      el(
        "div",
        { class: "upgrading-card" },
        el("h1", null, "Upgrading your data"),
        el("p", { class: "upgrading-message" }),
        el("p", { class: "muted small" }, "Please keep this window open."),
      ),
    );
    document.body.append(screen);
  }
  screen.querySelector(".upgrading-message").textContent = message;
}

export function hideUpgrading() {
  screen?.remove();
  screen = null;
}

export function upgradingShown() {
  return screen !== null;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// fetch, waiting out the service's upgrade. Only for requests that may be sent again as they are
// (their body is a string or a Blob).
export async function serviceFetch(url, init, wait = pause) {
  for (;;) {
    const res = await fetch(url, init);
    const message = await upgradingMessage(res);
    if (message === null) {
      hideUpgrading();
      return res;
    }
    showUpgrading(message);
    await wait(retryDelayMs(res.headers.get("Retry-After")));
  }
}
