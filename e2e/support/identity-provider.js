// A small OpenID Connect provider for the end-to-end tests, over https with a certificate made
// for the test: discovery, authorisation with PKCE (S256 only) and state, a sign-in form, an
// account-creation form when asked with prompt=create, the token endpoint (client secret and code
// verifier checked) and userinfo with a verified e-mail address. Everything it was sent is kept
// in `requests` so the tests can check what the service and the client really did.
import { createHash, createHmac, randomBytes } from "node:crypto";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { createServer } from "node:https";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const base64url = (bytes) => Buffer.from(bytes).toString("base64url");
const escapeHtml = (text) =>
  String(text).replace(
    /[&<>"']/g,
    (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c],
  );

// A self-signed certificate for "localhost", made for one test run and trusted only by it.
export async function testCertificate(folder) {
  const key = path.join(folder, "provider-key.pem");
  const cert = path.join(folder, "provider-cert.pem");
  await run("openssl", [
    "req",
    "-x509",
    "-newkey",
    "rsa:2048",
    "-nodes",
    "-keyout",
    key,
    "-out",
    cert,
    "-days",
    "1",
    "-subj",
    "/CN=localhost",
    "-addext",
    "subjectAltName=DNS:localhost",
  ]);
  return { key, cert };
}

function readBody(request) {
  return new Promise((resolve, reject) => {
    let text = "";
    request.setEncoding("utf8");
    request.on("data", (chunk) => {
      text += chunk;
      if (text.length > 64 * 1024) request.destroy(new Error("body too large"));
    });
    request.on("end", () => resolve(text));
    request.on("error", reject);
  });
}

function page(response, status, title, body) {
  response.writeHead(status, {
    "Content-Type": "text/html; charset=utf-8",
    "Cache-Control": "no-store",
  });
  response.end(
    `<!doctype html><html lang="en"><meta charset="utf-8"><title>${escapeHtml(title)}</title>` +
      `<style>body{font:16px sans-serif;max-width:26rem;margin:3rem auto;padding:0 1rem}` +
      `label{display:block;margin:.8rem 0 .2rem}input{font:inherit;width:100%;padding:.4rem}` +
      `button{font:inherit;margin-top:1rem;padding:.5rem 1.2rem}</style>` +
      `<h1>${escapeHtml(title)}</h1>${body}</html>`,
  );
}

function json(response, status, value, headers = {}) {
  response.writeHead(status, {
    "Content-Type": "application/json",
    "Cache-Control": "no-store",
    ...headers,
  });
  response.end(JSON.stringify(value));
}

// `client`: { id, secret, redirects: [exact redirect addresses] }; `users`: e-mail → { password, name }.
export async function startIdentityProvider({ key, cert }, { client, users = {} }) {
  const requests = [];
  const accounts = new Map(
    Object.entries(users).map(([email, u]) => [
      email,
      { ...u, sub: `sub-${base64url(randomBytes(6))}` },
    ]),
  );
  const pending = new Map(); // request id → the checked authorisation request
  const codes = new Map(); // code → { request, email, used }
  const tokens = new Map(); // access token → e-mail
  let origin = "";

  const discovery = () => ({
    issuer: origin,
    authorization_endpoint: `${origin}/authorize`,
    token_endpoint: `${origin}/token`,
    userinfo_endpoint: `${origin}/userinfo`,
    response_types_supported: ["code"],
    grant_types_supported: ["authorization_code"],
    code_challenge_methods_supported: ["S256"],
    token_endpoint_auth_methods_supported: ["client_secret_post", "client_secret_basic"],
    scopes_supported: ["openid", "profile", "email", "offline_access"],
    subject_types_supported: ["public"],
    id_token_signing_alg_values_supported: ["HS256"],
  });

  // The authorisation request is checked before anything is shown; a bad client or redirect
  // address is never redirected to.
  function checkAuthorisation(query) {
    const get = (name) => query.get(name) ?? "";
    if (get("client_id") !== client.id) return "Unknown application.";
    if (!client.redirects.includes(get("redirect_uri")))
      return "That return address isn't registered.";
    if (get("response_type") !== "code") return "Only the code flow is offered.";
    if (get("code_challenge_method") !== "S256" || get("code_challenge").length !== 43) {
      return "A PKCE challenge (S256) is required.";
    }
    if (!get("state")) return "A state is required.";
    if (!get("scope").split(" ").includes("openid")) return "The openid scope is required.";
    return "";
  }

  function form(response, id, request, message = "") {
    const signUp = request.prompt === "create";
    const error = message ? `<p role="alert">${escapeHtml(message)}</p>` : "";
    const nameField = signUp
      ? `<label for="name">Your name</label><input id="name" name="name" autocomplete="name" autofocus>`
      : "";
    page(
      response,
      message ? 400 : 200,
      signUp ? "Create your Tarvel ID" : "Sign in to Tarvel ID",
      `${error}<form method="post" action="/authorize">` +
        `<input type="hidden" name="request" value="${escapeHtml(id)}">${nameField}` +
        `<label for="email">E-mail address</label>` +
        `<input id="email" name="email" type="email" autocomplete="username"${signUp ? "" : " autofocus"}>` +
        `<label for="password">Password</label>` +
        `<input id="password" name="password" type="password" autocomplete="current-password">` +
        `<button type="submit">${signUp ? "Create my Tarvel ID" : "Sign in"}</button></form>` +
        // Tells the tests once the form's first field has the keyboard, ready for typing.
        `<script>const first = document.querySelector("[autofocus]");` +
        `const ready = () => fetch("/shown", { method: "POST" });` +
        `if (document.hasFocus() && document.activeElement === first) ready();` +
        `else first.addEventListener("focus", ready, { once: true });</script>`,
    );
  }

  async function authorize(request, response, url) {
    if (request.method === "GET") {
      const problem = checkAuthorisation(url.searchParams);
      if (problem)
        return page(response, 400, "Tarvel ID", `<p role="alert">${escapeHtml(problem)}</p>`);
      const id = base64url(randomBytes(12));
      const fields = Object.fromEntries(url.searchParams);
      pending.set(id, fields);
      return form(response, id, fields);
    }
    const body = new URLSearchParams(await readBody(request));
    const id = body.get("request") ?? "";
    const fields = pending.get(id);
    if (!fields)
      return page(response, 400, "Tarvel ID", "<p role=alert>This sign-in has expired.</p>");
    const email = (body.get("email") ?? "").trim().toLowerCase();
    const password = body.get("password") ?? "";
    if (fields.prompt === "create") {
      if (!email.includes("@") || password.length < 8) {
        return form(
          response,
          id,
          fields,
          "Enter an e-mail address and a password of 8 or more characters.",
        );
      }
      if (accounts.has(email))
        return form(response, id, fields, "That e-mail address already has a Tarvel ID.");
      accounts.set(email, {
        password,
        name: body.get("name") || email,
        sub: `sub-${base64url(randomBytes(6))}`,
      });
    } else if (accounts.get(email)?.password !== password) {
      return form(response, id, fields, "That e-mail address and password don't match.");
    }
    pending.delete(id);
    const code = base64url(randomBytes(24));
    codes.set(code, { request: fields, email, used: false, at: Date.now() });
    const target = new URL(fields.redirect_uri);
    target.search = new URLSearchParams({ code, state: fields.state }).toString();
    response.writeHead(302, { Location: target.href, "Cache-Control": "no-store" });
    response.end();
  }

  async function token(request, response) {
    const body = new URLSearchParams(await readBody(request));
    let [id, secret] = [body.get("client_id") ?? "", body.get("client_secret") ?? ""];
    const basic = /^Basic (.+)$/.exec(request.headers.authorization ?? "");
    if (basic) [id, secret] = Buffer.from(basic[1], "base64").toString().split(":");
    const refuse = (error, description) =>
      json(response, 400, { error, error_description: description });
    if (id !== client.id || secret !== client.secret) {
      return json(response, 401, {
        error: "invalid_client",
        error_description: "Unknown application.",
      });
    }
    if (body.get("grant_type") !== "authorization_code") {
      return refuse("unsupported_grant_type", "Only authorisation codes are accepted.");
    }
    const entry = codes.get(body.get("code") ?? "");
    if (!entry || entry.used || Date.now() - entry.at > 60_000) {
      return refuse("invalid_grant", "This sign-in code has expired. Please sign in again.");
    }
    entry.used = true; // a code is good once, right or wrong
    if (body.get("redirect_uri") !== entry.request.redirect_uri) {
      return refuse("invalid_grant", "The return address doesn't match.");
    }
    const verifier = body.get("code_verifier") ?? "";
    const challenge = createHash("sha256").update(verifier).digest("base64url");
    if (challenge !== entry.request.code_challenge) {
      return refuse("invalid_grant", "The code verifier doesn't match.");
    }
    const account = accounts.get(entry.email);
    const access = base64url(randomBytes(24));
    tokens.set(access, entry.email);
    const header = base64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
    const now = Math.floor(Date.now() / 1000);
    const claims = base64url(
      JSON.stringify({ iss: origin, sub: account.sub, aud: client.id, iat: now, exp: now + 300 }),
    );
    const signature = createHmac("sha256", client.secret)
      .update(`${header}.${claims}`)
      .digest("base64url");
    json(response, 200, {
      access_token: access,
      token_type: "Bearer",
      expires_in: 300,
      id_token: `${header}.${claims}.${signature}`,
    });
  }

  function userinfo(request, response) {
    const bearer = /^Bearer (.+)$/.exec(request.headers.authorization ?? "");
    const email = bearer && tokens.get(bearer[1]);
    if (!email) return json(response, 401, { error: "invalid_token" });
    const account = accounts.get(email);
    json(response, 200, { sub: account.sub, email, email_verified: true, name: account.name });
  }

  const server = createServer(
    { key: readFileSync(key), cert: readFileSync(cert) },
    async (request, response) => {
      const url = new URL(request.url, "https://localhost");
      requests.push({
        method: request.method,
        path: url.pathname,
        query: Object.fromEntries(url.searchParams),
      });
      try {
        if (url.pathname === "/.well-known/openid-configuration") {
          // Public, read by the client's page from its own origin.
          return json(response, 200, discovery(), { "Access-Control-Allow-Origin": "*" });
        }
        if (url.pathname === "/authorize") return await authorize(request, response, url);
        if (url.pathname === "/token" && request.method === "POST")
          return await token(request, response);
        if (url.pathname === "/userinfo") return userinfo(request, response);
        if (url.pathname === "/shown") return json(response, 200, {});
        page(response, 404, "Tarvel ID", "<p>Not found.</p>");
      } catch (error) {
        if (!response.headersSent)
          page(response, 500, "Tarvel ID", `<p>${escapeHtml(error.message)}</p>`);
      }
    },
  );
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `https://localhost:${server.address().port}`;
  return {
    origin,
    requests,
    accounts,
    close: () =>
      new Promise((resolve) => {
        server.close(resolve);
        server.closeAllConnections();
      }),
  };
}
