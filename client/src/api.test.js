import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  accountName,
  api,
  ApiError,
  budget,
  budgetApi,
  categories,
  categoryName,
  canManage,
  getToken,
  isAppHost,
  isDesktop,
  isMobile,
  openBudget,
  pickBudgetId,
  saveFile,
  serviceBase,
  setBudget,
  setMe,
  setToken,
  upload,
} from "./api.js";
import { settings } from "./settings.js";

// A stand-in for the network: records each request and answers from a table.
function fakeFetch(answer) {
  const calls = [];
  const fn = vi.fn(async (url, init = {}) => {
    calls.push({ url, ...init });
    return answer(url, init);
  });
  vi.stubGlobal("fetch", fn);
  return calls;
}

const json = (body, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });

beforeEach(() => {
  localStorage.clear();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__tarvelDesktop;
  delete window.__tarvelBridge;
  delete window.Capacitor;
  setMe(null);
  setBudget(null);
});

const desktop = (invoke = vi.fn(async () => null)) => {
  window.__tarvelDesktop = true;
  window.__tarvelBridge = { invoke };
  return invoke;
};
const mobile = (native = true) => {
  window.Capacitor = { isNativePlatform: () => native, Plugins: {} };
};

describe("hosts", () => {
  it.each([
    ["browser", () => {}, [false, false, false]],
    ["desktop", () => desktop(), [true, false, true]],
    ["mobile", () => mobile(true), [false, true, true]],
    ["wrapper on the web", () => mobile(false), [false, false, false]],
    [
      "desktop first",
      () => {
        desktop();
        mobile(true);
      },
      [true, false, true],
    ],
  ])("%s", (_, setUp, expected) => {
    setUp();
    expect([isDesktop(), isMobile(), isAppHost()]).toEqual(expected);
  });
});

describe("serviceBase", () => {
  it("is empty in the browser whatever is stored", () => {
    localStorage.setItem("tarvel-budget-server", "https://other.example");
    expect(serviceBase()).toBe("");
  });

  it.each([
    ["", settings.serviceOrigin],
    ["https://budget.example/", "https://budget.example"],
    ["https://budget.example//", "https://budget.example/"],
    ["http://10.0.0.2:8750", "http://10.0.0.2:8750"],
  ])("in an app host, override %o gives %s", (stored, base) => {
    desktop();
    if (stored) localStorage.setItem("tarvel-budget-server", stored);
    expect(serviceBase()).toBe(base);
  });

  it("falls back to the default when storage cannot be read", () => {
    desktop();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(serviceBase()).toBe(settings.serviceOrigin);
    expect(getToken()).toBe("");
  });
});

describe("token", () => {
  it("stores a token and removes the key for an empty one", () => {
    setToken("abc");
    expect(localStorage.getItem("tarvel-budget-token")).toBe("abc");
    setToken("");
    expect(localStorage.getItem("tarvel-budget-token")).toBeNull();
    expect(getToken()).toBe("");
  });

  it("drops writes silently when storage is unusable", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => setToken("abc")).not.toThrow();
  });
});

describe("api", () => {
  it("in the browser calls its own origin with no token and same-origin credentials", async () => {
    const calls = fakeFetch(() => json({ signedIn: true }));
    expect(await api("GET", "/api/me")).toEqual({ signedIn: true });
    expect(calls[0].url).toBe("/api/me");
    expect(calls[0].headers.Authorization).toBeUndefined();
    expect(calls[0].credentials).toBe("same-origin");
    expect(calls[0].body).toBeUndefined();
  });

  it("in an app host sends the bearer token and no cookies", async () => {
    desktop();
    setToken("tok-1");
    localStorage.setItem("tarvel-budget-server", "https://svc.example/");
    const calls = fakeFetch(() => json({}));
    await api("POST", "/api/households", { name: "Home" });
    expect(calls[0].url).toBe("https://svc.example/api/households");
    expect(calls[0].headers.Authorization).toBe("Bearer tok-1");
    expect(calls[0].credentials).toBe("omit");
    expect(calls[0].headers["Content-Type"]).toBe("application/json");
    expect(JSON.parse(calls[0].body)).toEqual({ name: "Home" });
  });

  it.each([
    [new Blob(["a,b"], { type: "text/csv" }), "text/plain", "text/plain"],
    [new Blob(["a,b"], { type: "text/csv" }), undefined, "text/csv"],
    [new Blob(["a,b"]), undefined, "application/octet-stream"],
  ])("sends a blob as itself (%#)", async (blob, named, sent) => {
    const calls = fakeFetch(() => json({}));
    await api("POST", "/x", blob, named);
    expect(calls[0].body).toBe(blob);
    expect(calls[0].headers["Content-Type"]).toBe(sent);
  });

  it("upload posts a file with its own type", async () => {
    const calls = fakeFetch(() => json({ id: "i1" }));
    const file = new File(["OFXHEADER"], "s.ofx", { type: "" });
    expect(await upload("/api/b/1/imports", file)).toEqual({ id: "i1" });
    expect(calls[0].method).toBe("POST");
    expect(calls[0].headers["Content-Type"]).toBe("application/octet-stream");
  });

  it.each([
    [json({ error: "No such budget." }, 404), 404, "No such budget."],
    [new Response("<html>bad gateway</html>", { status: 502 }), 502, "The server said 502."],
    [json({ error: "" }, 500), 500, "The server said 500."],
    [json({ other: 1 }, 403), 403, "The server said 403."],
    [json(null, 409), 409, "The server said 409."],
    [new Response(null, { status: 401 }), 401, "The server said 401."],
  ])("fails outside 200-299 with an ApiError (%#)", async (response, status, message) => {
    fakeFetch(() => response);
    const error = await api("GET", "/x").catch((e) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toBeInstanceOf(Error);
    expect(error.status).toBe(status);
    expect(error.message).toBe(message);
  });

  it("answers a blob when the answer is not JSON", async () => {
    fakeFetch(() => new Response("a,b\n1,2\n", { headers: { "Content-Type": "text/csv" } }));
    const answer = await api("GET", "/export");
    expect(answer).toBeInstanceOf(Blob);
    expect(await answer.text()).toBe("a,b\n1,2\n");
    fakeFetch(() => new Response(null, { status: 204 }));
    expect(await api("DELETE", "/x")).toBeInstanceOf(Blob);
  });

  it("lets a transport failure through unchanged", async () => {
    const failure = new TypeError("Failed to fetch");
    fakeFetch(() => Promise.reject(failure));
    await expect(api("GET", "/api/me")).rejects.toBe(failure);
  });
});

describe("current budget", () => {
  const household = (id) => ({ id, name: id, personal: false });
  const personal = (id) => ({ id, name: id, personal: true });

  it.each([
    ["", [household("A"), personal("P"), household("B")], "P"],
    ["", [household("A"), household("B")], "A"],
    ["", [], undefined],
    ["B", [household("A"), personal("P"), household("B")], "B"],
    ["gone", [household("A"), personal("P")], "P"],
  ])("stored %o picks the right budget (%#)", (stored, budgets, id) => {
    if (stored) localStorage.setItem("tarvel-budget-current", stored);
    setMe({ budgets });
    expect(pickBudgetId()).toBe(id);
  });

  it("opens a budget: stores its id first, then reads it and its lists", async () => {
    const seen = [];
    const calls = fakeFetch((url) => {
      seen.push(localStorage.getItem("tarvel-budget-current"));
      if (url.endsWith("/accounts")) return json({ accounts: [{ id: "a1", name: "Current" }] });
      if (url.endsWith("/categories"))
        return json({ categories: [{ id: "c1", name: "Rent" }], groups: [{ id: "g", name: "G" }] });
      return json({ id: "b 1", name: "Ours", terms: true, can_manage: true });
    });
    await openBudget("b 1");
    expect(seen[0]).toBe("b 1");
    expect(calls.map((c) => c.url)).toEqual([
      "/api/b/b%201",
      "/api/b/b%201/accounts",
      "/api/b/b%201/categories",
    ]);
    expect(budget.name).toBe("Ours");
    expect(canManage()).toBe(true);
    expect(categoryName("c1")).toBe("Rent");
    expect(accountName("a1")).toBe("Current");
  });

  it("a budget picked while another was opening wins, whatever order the answers come in", async () => {
    const answers = {};
    fakeFetch(
      (url) =>
        new Promise((resolve) => {
          answers[url] = () => resolve(json({ id: url.split("/")[3], name: url, terms: false }));
        }),
    );
    const first = openBudget("A");
    const second = openBudget("B");
    answers["/api/b/B"]();
    await second;
    answers["/api/b/A"]();
    await first;
    expect(budget.id).toBe("B");
    expect(localStorage.getItem("tarvel-budget-current")).toBe("B");
  });

  it("does not read the lists while the terms are not accepted", async () => {
    const calls = fakeFetch(() => json({ id: "b2", terms: false }));
    await openBudget("b2");
    expect(calls.map((c) => c.url)).toEqual(["/api/b/b2"]);
    expect(categories).toEqual([]);
  });

  it("budgetApi calls under the budget's path", async () => {
    setBudget({ id: "b9" });
    const calls = fakeFetch(() => json({ count: 3 }));
    expect(await budgetApi("GET", "/review/count")).toEqual({ count: 3 });
    expect(calls[0].url).toBe("/api/b/b9/review/count");
  });

  it("names categories and accounts", () => {
    setBudget(
      { id: "b" },
      {
        accounts: [{ id: "a", name: "Card" }],
        categories: [{ id: "c", name: "Food" }],
        groups: [],
      },
    );
    expect([categoryName(""), categoryName("c"), categoryName("zz")]).toEqual([
      "",
      "Food",
      "Unknown category",
    ]);
    expect([accountName(""), accountName("a"), accountName("zz")]).toEqual(["", "Card", "Account"]);
    expect(canManage()).toBe(false);
  });
});

describe("saveFile", () => {
  it("in the desktop host hands the bytes to save_file", async () => {
    const invoke = desktop(vi.fn(async () => "/home/u/t.csv"));
    await saveFile("t.csv", new Blob([new Uint8Array([0, 65, 255])]));
    expect(invoke).toHaveBeenCalledWith("save_file", { name: "t.csv", bytes: [0, 65, 255] });
  });

  it("in the desktop host passes a failure on", async () => {
    desktop(vi.fn(async () => Promise.reject("The file could not be written.")));
    await expect(saveFile("t.csv", new Blob(["x"]))).rejects.toBe("The file could not be written.");
  });

  it("in the browser downloads through a temporary link released a minute later", async () => {
    vi.useFakeTimers();
    const created = vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:fake");
    const revoked = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    const clicked = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function () {
      clicked.push([this.download, this.href, this.isConnected]);
    });
    await saveFile("t.csv", new Blob(["x"]));
    expect(created).toHaveBeenCalledTimes(1);
    expect(clicked).toEqual([["t.csv", "blob:fake", true]]);
    expect(document.querySelector("a[download]")).toBeNull();
    vi.advanceTimersByTime(59_999);
    expect(revoked).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoked).toHaveBeenCalledWith("blob:fake");
    vi.useRealTimers();
  });

  it("in the mobile host writes to the cache folder and shares, ignoring a cancelled share", async () => {
    mobile(true);
    const writes = [];
    window.Capacitor.Plugins.Filesystem = {
      writeFile: async (options) => {
        writes.push(options);
        return { uri: "file:///cache/t.csv" };
      },
    };
    const shared = [];
    window.Capacitor.Plugins.Share = {
      share: async (options) => {
        shared.push(options);
        throw new Error("Share canceled");
      },
    };
    await saveFile("t.csv", new Blob(["hi!"], { type: "text/csv" }));
    expect(writes).toEqual([{ path: "t.csv", data: btoa("hi!"), directory: "CACHE" }]);
    expect(shared).toEqual([{ title: "t.csv", files: ["file:///cache/t.csv"] }]);
  });

  it("in the mobile host passes a failed write on", async () => {
    mobile(true);
    window.Capacitor.Plugins.Filesystem = {
      writeFile: async () => Promise.reject(new Error("No space left")),
    };
    window.Capacitor.Plugins.Share = { share: vi.fn() };
    await expect(saveFile("t.csv", new Blob(["x"]))).rejects.toThrow("No space left");
    expect(window.Capacitor.Plugins.Share.share).not.toHaveBeenCalled();
  });
});
