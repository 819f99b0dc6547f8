// Host detection, the budget service client and the client's shared state.
import { settings } from "./settings.js";
import { serviceFetch } from "./upgrading.js";

export const SERVER_KEY = "tarvel-budget-server";
export const TOKEN_KEY = "tarvel-budget-token";
export const CURRENT_KEY = "tarvel-budget-current";

// ---- Hosts -------------------------------------------------------------------------------

// The desktop shell puts `__tarvelDesktop` and its bridge object `__tarvelBridge`
// (with `invoke(command, args)`) into the page before any script runs.
export function isDesktop() {
  return Boolean(window.__tarvelDesktop);
}

// The mobile wrapper exposes `Capacitor` with `isNativePlatform()`.
export function isMobile() {
  if (isDesktop()) return false;
  try {
    return Boolean(window.Capacitor?.isNativePlatform?.());
  } catch {
    return false;
  }
}

export function isAppHost() {
  return isDesktop() || isMobile();
}

// ---- Storage (every access guarded: storage may be unusable) -----------------------------

export function readKey(key) {
  try {
    return window.localStorage.getItem(key) ?? "";
  } catch {
    return "";
  }
}

export function writeKey(key, value) {
  try {
    if (value) window.localStorage.setItem(key, value);
    else window.localStorage.removeItem(key);
  } catch {
    // Storage unusable: the write is dropped.
  }
}

export function serviceBase() {
  if (!isAppHost()) return "";
  const base = readKey(SERVER_KEY) || settings.serviceOrigin;
  return base.endsWith("/") ? base.slice(0, -1) : base;
}

export function getToken() {
  return readKey(TOKEN_KEY);
}

export function setToken(token) {
  writeKey(TOKEN_KEY, token || "");
}

export function invokeBridge(command, args = {}) {
  return window.__tarvelBridge.invoke(command, args ?? {});
}

// ---- Calls -------------------------------------------------------------------------------

export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

export async function api(method, path, body, contentType) {
  const app = isAppHost();
  const headers = {};
  if (app) headers.Authorization = "Bearer " + getToken();
  let payload;
  if (body instanceof Blob) {
    payload = body;
    headers["Content-Type"] = contentType || body.type || "application/octet-stream";
  } else if (body !== undefined && body !== null) {
    payload = JSON.stringify(body);
    headers["Content-Type"] = "application/json";
  }
  const res = await serviceFetch(serviceBase() + path, {
    method,
    headers,
    body: payload,
    credentials: app ? "omit" : "same-origin",
  });
  if (res.status < 200 || res.status > 299) {
    let data = {};
    try {
      data = await res.json();
    } catch {
      data = {};
    }
    const message = data && typeof data.error === "string" ? data.error : "";
    throw new ApiError(res.status, message || `The server said ${res.status}.`);
  }
  const type = res.headers.get("content-type") || "";
  return type.includes("application/json") ? res.json() : res.blob();
}

export function upload(path, file) {
  return api("POST", path, file, file.type || "application/octet-stream");
}

// ---- How the service keeps the data -------------------------------------------------------

// The service says how it keeps people's data in its sign-in configuration: `data_notice`, a
// short text, and `data_file`, where the data lies when it is one file on this computer. A
// service that says nothing keeps the product's own promises. It also says whether it signs
// people in locally (`devLogin`), with no identity provider and so no accounts of theirs
// anywhere else: `local`. Read once per page load.
let dataNoticeAnswer = null;

export async function dataNotice() {
  if (!dataNoticeAnswer) {
    const asked = (async () => {
      const res = await serviceFetch(serviceBase() + "/api/auth/app-config", {
        credentials: "omit",
      });
      const config = await res.json();
      const text = (value) => (typeof value === "string" ? value.trim() : "");
      return {
        notice: text(config?.data_notice),
        file: text(config?.data_file),
        local: config?.devLogin === true,
      };
    })();
    dataNoticeAnswer = asked;
    // A failed question is asked again next time rather than remembered.
    asked.catch(() => {
      if (dataNoticeAnswer === asked) dataNoticeAnswer = null;
    });
  }
  try {
    return await dataNoticeAnswer;
  } catch {
    return { notice: "", file: "", local: false };
  }
}

// Whether the service signs people in locally (see dataNotice).
export async function localSignIn() {
  return (await dataNotice()).local;
}

// ---- Shared state, replaced whole --------------------------------------------------------

export let me = null;
export let budget = null;
export let accounts = [];
export let categories = [];
export let groups = [];

export function setMe(value) {
  me = value;
}

// Replaces the current budget and its lists at once (openBudget, and tests).
export function setBudget(value, lists = { accounts: [], categories: [], groups: [] }) {
  budget = value;
  accounts = lists.accounts;
  categories = lists.categories;
  groups = lists.groups;
}

export function pickBudgetId() {
  const list = me?.budgets ?? [];
  const stored = readKey(CURRENT_KEY);
  if (stored && list.some((b) => b.id === stored)) return stored;
  return (list.find((b) => b.personal) ?? list[0])?.id;
}

// Each opening is numbered: when the user picks another budget before the first has arrived,
// the earlier answer must not become the current budget after the later one.
let openings = 0;
let latestOpening = Promise.resolve();

export function openBudget(id) {
  const mine = ++openings;
  writeKey(CURRENT_KEY, id);
  const done = (async () => {
    const fetched = await api("GET", "/api/b/" + encodeURIComponent(id));
    // A later choice wins; its caller's work is the one to wait for.
    if (mine !== openings) return latestOpening;
    budget = fetched;
    await loadLists();
  })();
  latestOpening = done;
  return done;
}

export function budgetPath() {
  return "/api/b/" + encodeURIComponent(budget.id);
}

export function budgetApi(method, subpath, body) {
  return api(method, budgetPath() + subpath, body);
}

export async function loadLists() {
  const asked = budget;
  if (!asked?.terms) return;
  const [a, c] = await Promise.all([
    budgetApi("GET", "/accounts"),
    budgetApi("GET", "/categories"),
  ]);
  // Another budget was opened while these were on their way: they are not its lists.
  if (budget?.id !== asked.id) return;
  accounts = a.accounts ?? [];
  categories = c.categories ?? [];
  groups = c.groups ?? [];
}

export function categoryName(id) {
  if (!id) return "";
  return categories.find((c) => c.id === id)?.name ?? "Unknown category";
}

export function accountName(id) {
  if (!id) return "";
  return accounts.find((a) => a.id === id)?.name ?? "Account";
}

export function canManage() {
  return Boolean(budget?.can_manage);
}

// ---- Saving files ------------------------------------------------------------------------

export async function saveFile(name, blob) {
  if (isDesktop()) {
    const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
    return invokeBridge("save_file", { name, bytes });
  }
  if (isMobile()) {
    const mobile = await import("./mobile.js");
    return mobile.saveAndShare(name, blob);
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
