import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getToken } from "./api.js";
import {
  authorizationEndpoint,
  authorizationUrl,
  base64url,
  deviceName,
  pkceValues,
  readRedirect,
  runSignIn,
  signInInAppBrowser,
} from "./signin.js";

const BASE64URL = /^[A-Za-z0-9_-]+$/;

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  delete window.__tarvelDesktop;
  delete window.__tarvelBridge;
  delete window.Capacitor;
});

describe("PKCE values", () => {
  it("have the right lengths and alphabet, and the challenge is S256 of the verifier", async () => {
    const { verifier, challenge, state } = await pkceValues();
    expect(verifier).toHaveLength(43);
    expect(challenge).toHaveLength(43);
    expect(state).toHaveLength(22);
    for (const v of [verifier, challenge, state]) expect(v).toMatch(BASE64URL);
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
    expect(challenge).toBe(base64url(new Uint8Array(digest)));
    const again = await pkceValues();
    expect(again.verifier).not.toBe(verifier);
    expect(again.state).not.toBe(state);
  });

  it("base64url swaps the two characters and drops the padding", () => {
    expect(base64url(new Uint8Array([0xfb, 0xff]))).toBe("-_8");
    expect(base64url(new Uint8Array([0xff, 0xfe, 0xfd]))).toBe("__79");
  });

  it("matches the known S256 example", async () => {
    // RFC 7636, appendix B.
    const verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
    expect(base64url(new Uint8Array(digest))).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });
});

describe("authorisation address", () => {
  const values = {
    clientId: "client 1",
    redirect: "http://127.0.0.1:53684/callback",
    challenge: "CH",
    state: "ST",
  };

  it("lists the parameters in order, with prompt only for sign-up", () => {
    const plain = new URL(authorizationUrl("https://id.example/authorize", values));
    expect([...plain.searchParams.keys()]).toEqual([
      "client_id",
      "redirect_uri",
      "response_type",
      "scope",
      "code_challenge",
      "code_challenge_method",
      "state",
    ]);
    expect(Object.fromEntries(plain.searchParams)).toEqual({
      client_id: "client 1",
      redirect_uri: "http://127.0.0.1:53684/callback",
      response_type: "code",
      scope: "openid profile email offline_access",
      code_challenge: "CH",
      code_challenge_method: "S256",
      state: "ST",
    });
    const signUp = new URL(
      authorizationUrl("https://id.example/authorize", { ...values, signUp: true }),
    );
    expect([...signUp.searchParams].at(-1)).toEqual(["prompt", "create"]);
  });

  it("replaces a query the endpoint already has", () => {
    const url = new URL(
      authorizationUrl("https://id.example/auth?tenant=x&state=old#frag", values),
    );
    expect(url.origin + url.pathname).toBe("https://id.example/auth");
    expect(url.searchParams.has("tenant")).toBe(false);
    expect(url.searchParams.getAll("state")).toEqual(["ST"]);
  });

  it.each(["https://id.example", "https://id.example/"])(
    "reads discovery for issuer %s with a single slash",
    async (issuer) => {
      const fetched = [];
      vi.stubGlobal("fetch", async (url) => {
        fetched.push(url);
        return Response.json({ authorization_endpoint: "https://id.example/oauth/authorize" });
      });
      expect(await authorizationEndpoint(issuer)).toBe("https://id.example/oauth/authorize");
      expect(fetched).toEqual(["https://id.example/.well-known/openid-configuration"]);
    },
  );

  it.each([
    ["unreachable", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["not JSON", async () => new Response("<html>")],
    ["without the endpoint", async () => Response.json({ issuer: "x" })],
  ])("falls back when discovery is %s", async (_, answer) => {
    vi.stubGlobal("fetch", answer);
    expect(await authorizationEndpoint("https://id.example/")).toBe(
      "https://id.example/oauth/v2/authorize",
    );
  });
});

describe("device label", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120", true, "Tarvel Budget (desktop, Windows)"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", false, "Tarvel Budget (Mac)"],
    ["Mozilla/5.0 (iPad; CPU OS 17 like Mac OS X)", false, "Tarvel Budget (iPhone)"],
    ["Mozilla/5.0 (iPhone; CPU iPhone OS 17 like Mac OS X)", false, "Tarvel Budget (iPhone)"],
    ["Mozilla/5.0 (Linux; Android 14; Pixel 8)", false, "Tarvel Budget (Android)"],
    ["Mozilla/5.0 (X11; Linux x86_64)", true, "Tarvel Budget (desktop, Linux)"],
    ["", false, "Tarvel Budget (Linux)"],
  ])("%s", (ua, desktop, label) => {
    expect(deviceName(desktop, ua)).toBe(label);
  });
});

describe("redirect", () => {
  it.each([
    ["http://127.0.0.1:53684/callback?code=C1&state=S", "C1"],
    ["http://127.0.0.1:53684/callback?state=S&code=a%2Bb", "a+b"],
  ])("takes the code from %s", (address, code) => {
    expect(readRedirect(address, "S")).toBe(code);
  });

  it.each([
    [
      "http://127.0.0.1:53684/callback?code=C1&state=X",
      "The sign-in didn't match. Please try again.",
    ],
    ["http://127.0.0.1:53684/callback?code=C1", "The sign-in didn't match. Please try again."],
    ["http://127.0.0.1:53684/callback?state=S", "Sign-in was cancelled."],
    [
      "http://127.0.0.1:53684/callback?state=S&error=access_denied&error_description=You+said+no",
      "You said no",
    ],
  ])("refuses %s", (address, message) => {
    expect(() => readRedirect(address, "S")).toThrow(message);
  });
});

// A stand-in service for the app sign-in calls.
function service({ config, answer }) {
  const calls = [];
  vi.stubGlobal("fetch", async (url, init = {}) => {
    calls.push({ url, ...init });
    if (url.endsWith("/api/auth/app-config")) return Response.json(config);
    if (url.includes("/.well-known/")) return Promise.reject(new TypeError("offline"));
    return answer(JSON.parse(init.body));
  });
  return calls;
}

describe("runSignIn in the desktop host", () => {
  const config = { devLogin: false, issuer: "https://id.example/", clientId: "cid" };

  it("signs in through sign_in and stores the token", async () => {
    let asked;
    window.__tarvelDesktop = true;
    window.__tarvelBridge = {
      invoke: async (command, args) => {
        asked = { command, url: new URL(args.url) };
        const state = asked.url.searchParams.get("state");
        return `http://127.0.0.1:53684/callback?code=CODE&state=${state}`;
      },
    };
    const calls = service({ config, answer: () => Response.json({ token: "T1" }) });
    await runSignIn(false);
    expect(asked.command).toBe("sign_in");
    expect(asked.url.origin + asked.url.pathname).toBe("https://id.example/oauth/v2/authorize");
    const exchange = calls.at(-1);
    expect(exchange.headers.Authorization).toBeUndefined();
    const body = JSON.parse(exchange.body);
    expect(body.code).toBe("CODE");
    expect(body.redirect_uri).toBe("http://127.0.0.1:53684/callback");
    expect(body.state).toBe(asked.url.searchParams.get("state"));
    expect(body.device).toMatch(/^Tarvel Budget \(desktop, /);
    const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(body.verifier));
    expect(base64url(new Uint8Array(digest))).toBe(asked.url.searchParams.get("code_challenge"));
    expect(getToken()).toBe("T1");
  });

  const failed = "Sign-in didn't work. Please try again.";
  it.each([
    [
      "a refusal",
      () => Response.json({ error: "That code has expired." }, { status: 400 }),
      "That code has expired.",
    ],
    ["a refusal without a message", () => new Response("oops", { status: 500 }), failed],
    ["an answer without a token", () => Response.json({}), failed],
    ["an empty token", () => Response.json({ token: "" }), failed],
    ["a token that is not text", () => Response.json({ token: 42 }), failed],
    ["an answer that is not JSON", () => new Response("<html>", { status: 200 }), failed],
  ])("keeps the old token after %s", async (_, answer, message) => {
    for (const devLogin of [false, true]) {
      localStorage.setItem("tarvel-budget-token", "OLD");
      window.__tarvelDesktop = true;
      window.__tarvelBridge = {
        invoke: async (_, args) =>
          `http://127.0.0.1:53684/callback?code=C&state=${new URL(args.url).searchParams.get("state")}`,
      };
      service({ config: { ...config, devLogin }, answer });
      await expect(runSignIn(false)).rejects.toThrow(message);
      expect(getToken()).toBe("OLD");
    }
  });

  it("passes the shell's refusal on unchanged", async () => {
    window.__tarvelDesktop = true;
    window.__tarvelBridge = { invoke: () => Promise.reject("Sign-in was cancelled.") };
    service({ config, answer: () => Response.json({ token: "T" }) });
    await expect(runSignIn(true)).rejects.toBe("Sign-in was cancelled.");
    expect(getToken()).toBe("");
  });

  it("with local sign-in opens no window and still sends the device", async () => {
    const invoke = vi.fn();
    window.__tarvelDesktop = true;
    window.__tarvelBridge = { invoke };
    const calls = service({
      config: { devLogin: true },
      answer: (body) => Response.json({ token: body.as === "dev" ? "DEV" : "" }),
    });
    await runSignIn(false);
    expect(invoke).not.toHaveBeenCalled();
    expect(JSON.parse(calls.at(-1).body)).toEqual({
      as: "dev",
      device: expect.stringMatching(/^Tarvel Budget \(desktop, /),
    });
    expect(getToken()).toBe("DEV");
  });
});

describe("runSignIn in the browser", () => {
  it.each([
    [false, "#/plan", "/auth/login?return=%2F%23%2Fplan"],
    [false, "", "/auth/login?return=%2F"],
    [true, "#/plan", "/auth/signup"],
  ])("sign-up %s from %o goes to %s", async (signUp, hash, address) => {
    const assign = vi.fn();
    vi.stubGlobal("location", { hash, assign });
    const fetcher = vi.fn();
    vi.stubGlobal("fetch", fetcher);
    await runSignIn(signUp);
    expect(assign).toHaveBeenCalledWith(address);
    expect(fetcher).not.toHaveBeenCalled();
  });
});

// A stand-in mobile wrapper: its in-app browser and the app-opened event.
function wrapper({ openFails } = {}) {
  const listeners = {};
  const log = [];
  const add = (plugin) => async (event, fn) => {
    listeners[`${plugin}.${event}`] = fn;
    return { remove: () => delete listeners[`${plugin}.${event}`] };
  };
  window.Capacitor = {
    isNativePlatform: () => true,
    Plugins: {
      Browser: {
        open: async (options) => {
          log.push(["open", options]);
          if (openFails) throw new Error(openFails);
        },
        close: async () => {
          log.push(["close"]);
          throw new Error("not open");
        },
        addListener: add("Browser"),
      },
      App: { addListener: add("App") },
    },
  };
  return { listeners, log, fire: (key, arg) => listeners[key]?.(arg) };
}

describe("signInInAppBrowser", () => {
  const redirect = "example.tarvel.budget://auth/callback";

  it("settles with the redirect, ignoring other addresses, and closes the browser", async () => {
    const w = wrapper();
    const outcome = signInInAppBrowser("https://id.example/authorize?x=1");
    await vi.waitFor(() => expect(w.log[0]).toBeDefined());
    expect(w.log[0]).toEqual([
      "open",
      { url: "https://id.example/authorize?x=1", presentationStyle: "popover" },
    ]);
    w.fire("App.appUrlOpen", { url: "https://elsewhere.example/" });
    w.fire("App.appUrlOpen", { url: `${redirect}?code=C&state=S` });
    expect(await outcome).toBe(`${redirect}?code=C&state=S`);
    expect(w.log.at(-1)).toEqual(["close"]);
    expect(Object.keys(w.listeners)).toEqual([]);
  });

  it("still signs in when the redirect comes 1 second after the browser closed", async () => {
    vi.useFakeTimers();
    const w = wrapper();
    const outcome = signInInAppBrowser("https://id.example/a");
    await vi.waitFor(() => expect(w.log).toHaveLength(1));
    w.fire("Browser.browserFinished");
    await vi.advanceTimersByTimeAsync(1000);
    w.fire("App.appUrlOpen", { url: `${redirect}?code=C&state=S` });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await outcome).toBe(`${redirect}?code=C&state=S`);
  });

  it("fails 1.5 seconds after the browser closed with no redirect", async () => {
    vi.useFakeTimers();
    const w = wrapper();
    const outcome = signInInAppBrowser("https://id.example/a");
    const seen = outcome.catch((e) => e.message);
    await vi.waitFor(() => expect(w.log).toHaveLength(1));
    w.fire("Browser.browserFinished");
    await vi.advanceTimersByTimeAsync(1499);
    w.fire("App.appUrlOpen", { url: "https://not-it.example/" });
    await vi.advanceTimersByTimeAsync(1);
    expect(await seen).toBe("Sign-in was cancelled.");
    expect(Object.keys(w.listeners)).toEqual([]);
  });

  it("fails with the error when the browser cannot open", async () => {
    wrapper({ openFails: "No browser" });
    await expect(signInInAppBrowser("https://id.example/a")).rejects.toThrow("No browser");
  });
});

describe("runSignIn in the mobile host", () => {
  it("uses the app's own redirect and the in-app browser", async () => {
    const w = wrapper();
    const calls = service({
      config: { devLogin: false, issuer: "https://id.example", clientId: "phone" },
      answer: () => Response.json({ token: "PHONE" }),
    });
    const done = runSignIn(false);
    await vi.waitFor(() => expect(w.log).toHaveLength(1));
    const opened = new URL(w.log[0][1].url);
    expect(opened.searchParams.get("redirect_uri")).toBe("example.tarvel.budget://auth/callback");
    const state = opened.searchParams.get("state");
    w.fire("App.appUrlOpen", {
      url: `example.tarvel.budget://auth/callback?code=M&state=${state}`,
    });
    await done;
    const body = JSON.parse(calls.at(-1).body);
    expect(body).toMatchObject({
      code: "M",
      redirect_uri: "example.tarvel.budget://auth/callback",
    });
    expect(body.device).not.toContain("desktop");
    expect(getToken()).toBe("PHONE");
  });
});
