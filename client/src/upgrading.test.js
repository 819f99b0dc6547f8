import { afterEach, describe, expect, it, vi } from "vitest";
import {
  hideUpgrading,
  retryDelayMs,
  serviceFetch,
  upgradingMessage,
  upgradingShown,
} from "./upgrading.js";

const WORDS =
  "Tarvel Budget is upgrading your data for this version. This can take a few minutes; it opens by itself when it is done.";

const answer = (body, status, headers = {}) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { "Content-Type": "application/json", ...headers },
  });
const upgrading = (retryAfter = "5") =>
  answer({ error: WORDS, upgrading: true }, 503, { "Retry-After": retryAfter });

afterEach(() => {
  hideUpgrading();
  vi.unstubAllGlobals();
});

describe("retryDelayMs", () => {
  it.each([
    ["5", 5000],
    ["0", 1000],
    ["3600", 60000],
    ["", 5000],
    [null, 5000],
    ["soon", 5000],
    ["Wed, 21 Oct 2015 07:28:10 GMT", 10000],
  ])("Retry-After %j waits %i ms", (header, ms) => {
    expect(retryDelayMs(header, Date.parse("Wed, 21 Oct 2015 07:28:00 GMT"))).toBe(ms);
  });
});

describe("upgradingMessage", () => {
  it("reads only a 503 that says it is upgrading", async () => {
    expect(await upgradingMessage(upgrading())).toBe(WORDS);
    expect(await upgradingMessage(answer({ error: "Budget store is offline." }, 503))).toBeNull();
    expect(await upgradingMessage(new Response("busy", { status: 503 }))).toBeNull();
    expect(await upgradingMessage(answer({ upgrading: true }, 200))).toBeNull();
  });
});

describe("serviceFetch", () => {
  it("waits out the upgrade behind the waiting screen, then answers the call itself", async () => {
    const answers = [upgrading("2"), upgrading("7"), answer({ ok: true }, 200)];
    const calls = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url, init) => {
        calls.push({ url, body: init?.body });
        return answers.shift();
      }),
    );
    const waits = [];
    const seen = [];
    const res = await serviceFetch(
      "/api/b/x/transactions",
      { method: "POST", body: "{}" },
      (ms) => {
        waits.push(ms);
        const screen = document.querySelector(".upgrading");
        seen.push(`${screen?.getAttribute("role")}: ${screen?.textContent}`);
        return Promise.resolve();
      },
    );
    expect(await res.json()).toEqual({ ok: true });
    expect(waits).toEqual([2000, 7000]);
    // The same request each time, body and all.
    expect(calls).toEqual(Array(3).fill({ url: "/api/b/x/transactions", body: "{}" }));
    expect(seen[0]).toMatch(/^status: Upgrading your data/);
    expect(seen[0]).toContain(WORDS);
    // Gone once the service answers.
    expect(upgradingShown()).toBe(false);
    expect(document.querySelector(".upgrading")).toBeNull();
  });

  it("hands other failures back at once, with no waiting screen", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => answer({ error: "Budget store is offline." }, 503)),
    );
    const wait = vi.fn();
    const res = await serviceFetch("/api/me", {}, wait);
    expect(res.status).toBe(503);
    expect(wait).not.toHaveBeenCalled();
    expect(upgradingShown()).toBe(false);
  });
});
