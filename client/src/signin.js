// Sign-in and sign-up: the service's own pages in a browser; in the app hosts an OpenID
// Connect authorisation-code sign-in with PKCE whose code the service exchanges for a token.
import { isDesktop, isMobile, serviceBase, invokeBridge, setToken } from "./api.js";
import { settings } from "./settings.js";
import { serviceFetch } from "./upgrading.js";

export const DESKTOP_REDIRECT = "http://127.0.0.1:53684/callback";
export const SCOPE = "openid profile email offline_access";

export function mobileRedirect() {
  return `${settings.appIdentifier}://auth/callback`;
}

export function redirectUri() {
  return isDesktop() ? DESKTOP_REDIRECT : mobileRedirect();
}

export function base64url(bytes) {
  let text = "";
  for (const b of bytes) text += String.fromCharCode(b);
  return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(count) {
  return base64url(crypto.getRandomValues(new Uint8Array(count)));
}

export async function pkceValues() {
  const verifier = randomText(32);
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return { verifier, challenge: base64url(new Uint8Array(digest)), state: randomText(16) };
}

export function systemName(userAgent) {
  const ua = String(userAgent ?? "");
  if (ua.includes("Windows")) return "Windows";
  if (
    (ua.includes("Mac OS X") || ua.includes("Macintosh")) &&
    !ua.includes("iPhone") &&
    !ua.includes("iPad")
  )
    return "Mac";
  if (ua.includes("Android")) return "Android";
  if (ua.includes("iPhone") || ua.includes("iPad")) return "iPhone";
  return "Linux";
}

export function deviceName(desktop = isDesktop(), userAgent = navigator.userAgent) {
  return `Tarvel Budget (${desktop ? "desktop, " : ""}${systemName(userAgent)})`;
}

export function trimIssuer(issuer) {
  const text = String(issuer ?? "");
  return text.endsWith("/") ? text.slice(0, -1) : text;
}

// The discovery document's authorisation endpoint, or the provider's usual path.
export async function authorizationEndpoint(issuer) {
  const base = trimIssuer(issuer);
  try {
    const res = await fetch(`${base}/.well-known/openid-configuration`);
    const doc = await res.json();
    if (doc && typeof doc.authorization_endpoint === "string") return doc.authorization_endpoint;
  } catch {
    // Falls through to the usual path.
  }
  return `${base}/oauth/v2/authorize`;
}

export function authorizationUrl(endpoint, { clientId, redirect, challenge, state, signUp }) {
  const url = new URL(endpoint);
  const query = new URLSearchParams();
  query.set("client_id", clientId);
  query.set("redirect_uri", redirect);
  query.set("response_type", "code");
  query.set("scope", SCOPE);
  query.set("code_challenge", challenge);
  query.set("code_challenge_method", "S256");
  query.set("state", state);
  if (signUp) query.set("prompt", "create");
  url.search = query.toString();
  return url.toString();
}

// Takes the code out of the address the provider redirected to.
export function readRedirect(address, state) {
  const query = new URL(address).searchParams;
  if (query.get("state") !== state) throw new Error("The sign-in didn't match. Please try again.");
  const code = query.get("code");
  if (!code) throw new Error(query.get("error_description") || "Sign-in was cancelled.");
  return code;
}

async function postSignIn(body) {
  const res = await serviceFetch(`${serviceBase()}/api/auth/app`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    credentials: "omit",
    body: JSON.stringify(body),
  });
  let data = {};
  try {
    data = (await res.json()) ?? {};
  } catch {
    data = {};
  }
  return { res, data };
}

const SIGN_IN_FAILED = "Sign-in didn't work. Please try again.";

// Stores the token of a successful answer. A refusal, or an answer that holds no token, is no
// sign-in: it fails, and the token already stored stays where it is.
function keepToken({ res, data }) {
  if (!res.ok) throw new Error(data.error || SIGN_IN_FAILED);
  if (typeof data.token !== "string" || !data.token) throw new Error(SIGN_IN_FAILED);
  setToken(data.token);
}

export async function runSignIn(signUp = false) {
  if (!isDesktop() && !isMobile()) {
    window.location.assign(
      signUp
        ? "/auth/signup"
        : `/auth/login?return=${encodeURIComponent("/" + window.location.hash)}`,
    );
    return;
  }
  const config = await (
    await serviceFetch(`${serviceBase()}/api/auth/app-config`, { credentials: "omit" })
  ).json();
  const device = deviceName();
  if (config.devLogin) {
    keepToken(await postSignIn({ as: "dev", device }));
    return;
  }
  const { verifier, challenge, state } = await pkceValues();
  const endpoint = await authorizationEndpoint(config.issuer);
  const redirect = redirectUri();
  const address = authorizationUrl(endpoint, {
    clientId: config.clientId,
    redirect,
    challenge,
    state,
    signUp,
  });
  const answered = isDesktop()
    ? String(await invokeBridge("sign_in", { url: address }))
    : await signInInAppBrowser(address);
  const code = readRedirect(answered, state);
  keepToken(await postSignIn({ code, verifier, redirect_uri: redirect, state, device }));
}

// The mobile wrapper's in-app browser; the app is opened with the redirect address.
export async function signInInAppBrowser(address) {
  const mobile = await import("./mobile.js");
  const redirect = mobileRedirect();
  let done = false;
  let settle;
  const outcome = new Promise((resolve, reject) => (settle = { resolve, reject }));
  const stops = [];
  const finish = (fn, value) => {
    done = true;
    stops.forEach((stop) => stop());
    fn(value);
  };
  stops.push(
    await mobile.onAppOpened((url) => {
      if (done || !url.startsWith(redirect)) return;
      mobile.closeBrowser();
      finish(settle.resolve, url);
    }),
  );
  stops.push(
    await mobile.onBrowserClosed(() => {
      if (done) return;
      // The redirect may still arrive just after the browser closed.
      setTimeout(() => {
        if (!done) finish(settle.reject, new Error("Sign-in was cancelled."));
      }, 1500);
    }),
  );
  try {
    await mobile.openBrowser(address);
  } catch (error) {
    if (!done) finish(settle.reject, error);
  }
  return outcome;
}
