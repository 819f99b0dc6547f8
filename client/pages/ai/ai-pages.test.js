// The review page, the AI log and the rules page drawn in a document against a stand-in
// service: what they show and in which order, what they send, and that an answer arriving
// after the user moved on leaves the screen alone.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBudget } from "../../src/api.js";
import { pollActivity, reload } from "../../src/frame.js";
import { reviewPage } from "./review.js";
import { logPage } from "./log.js";
import { rulesPage } from "./rules.js";

vi.mock("../../src/frame.js", () => ({ reload: vi.fn(), pollActivity: vi.fn() }));

// The stand-in service: answers by "METHOD path" (path under the budget), records each call,
// and can hold an answer back until the test lets it go.
let answers;
let calls;
let holds;
function serve() {
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url, init) => {
      const path = String(url).replace(/^.*\/api\/b\/b1/, "");
      const key = `${init.method} ${path}`;
      calls.push({ key, body: init.body ? JSON.parse(init.body) : undefined });
      if (holds[key]) await holds[key].promise;
      const answer = answers[key] ?? answers[`${init.method} ${path.split("?")[0]}`] ?? {};
      const status = answer.status ?? 200;
      return new Response(JSON.stringify(answer.body ?? answer), {
        status,
        headers: { "Content-Type": "application/json" },
      });
    }),
  );
}
function hold(key) {
  let release;
  const promise = new Promise((resolve) => (release = resolve));
  holds[key] = { promise };
  return release;
}
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
async function until(test) {
  for (let i = 0; i < 50 && !test(); i++) await settle();
  expect(test()).toBeTruthy();
}

const categories = [
  { id: "c1", name: "Groceries", group_id: "g1" },
  { id: "c2", name: "Eating out", group_id: "g1" },
  { id: "c3", name: "Fun", group_id: "g1" },
];

beforeEach(() => {
  answers = {};
  calls = [];
  holds = {};
  serve();
  setBudget(
    { id: "b1", settings: { ai_threshold: 0.8, ai_auto: true } },
    {
      accounts: [{ id: "a1", name: "Everyday" }],
      categories,
      groups: [{ id: "g1", name: "Spending" }],
    },
  );
  window.location.hash = "#/review";
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.clearAllMocks();
  document.querySelector(".toasts")?.replaceChildren();
  document.body.replaceChildren();
});

const tx = (id, payee, amount, extra = {}) => ({
  id,
  date: "2025-03-03",
  payee,
  description: "",
  account_id: "a1",
  amount,
  ...extra,
});
const change = (id, kind, extra = {}) => ({
  id,
  kind,
  status: "proposed",
  actor: "ai",
  confidence: null,
  at: "2025-03-03T10:00:00Z",
  target: "",
  target_id: "",
  data: { summary: `${kind} ${id}` },
  ...extra,
});
const texts = (root, selector) => [...root.querySelectorAll(selector)].map((n) => n.textContent);
const button = (root, label) =>
  [...root.querySelectorAll("button, a")].find((b) => b.textContent === label);

async function drawReview(review) {
  answers["GET /review"] = review;
  const container = document.createElement("div");
  document.body.append(container);
  await reviewPage(container);
  return container;
}

describe("review page", () => {
  it("shows only the head and the empty state when nothing waits", async () => {
    const page = await drawReview({ count: 0, changes: [], transactions: [], need_category: [] });
    expect(texts(page, "h1")).toEqual(["Review"]);
    expect(page.querySelector(".empty p").textContent).toBe(
      "Nothing to review. The AI has dealt with everything it was sure about.",
    );
    expect(button(page, "See what it did").getAttribute("href")).toBe("#/log");
    expect(page.querySelectorAll("section")).toHaveLength(0);
  });

  it("draws the sections in their order, with Approve all only for two or more", async () => {
    const page = await drawReview({
      count: 9,
      changes: [
        change("c1", "categorise", { data: { summary: "c1", after: { category_id: "c1" } } }),
        change("m1", "match"),
        change("x1", "odd_kind"),
        change("t1", "transfer"),
        change("m2", "match"),
        change("v1", "verify"),
        change("d1", "duplicate", { data: { summary: "d1", other: "gone" } }),
        change("b1", "budget_move", {
          data: { summary: "b1", moves: [{ amount: 4000, from: "c3", to: "c2" }] },
        }),
        change("n1", "planned_new"),
      ],
      transactions: [],
      need_category: [],
    });
    expect(texts(page, "section h2")).toEqual([
      "odd_kind (1)",
      "Re-planning (1)",
      "Balance checks (1)",
      "Possible duplicates (1)",
      "New regular payments (1)",
      "Payments of planned items (2)",
      "Transfers (1)",
      "Categories to check (1)",
    ]);
    const approveAll = [...page.querySelectorAll("section")].filter((s) =>
      button(s, "Approve all"),
    );
    expect(approveAll.map((s) => s.querySelector("h2").textContent)).toEqual([
      "Payments of planned items (2)",
    ]);
    expect(page.querySelector(".empty")).toBeNull();
    const actions = texts(page, ".review-actions").slice(0, 5);
    expect(actions).toEqual([
      "NoYes",
      "NoRe-plan",
      "Check the accountGot it",
      "Keep bothSame one: remove the new copy",
      "NoYes",
    ]);
    expect(texts(page, ".moves li")).toEqual(["£40.00 from Fun to Eating out"]);
    expect(page.textContent).toContain("Already in your budget: (removed)");
  });

  it("shows the chip, the reason and the transaction line of an entry", async () => {
    const page = await drawReview({
      count: 1,
      changes: [
        change("m1", "match", {
          confidence: 0.874,
          target: "transaction",
          target_id: "t1",
          data: { summary: "Looks like Phone", reason: "Same amount." },
        }),
        change("m2", "match", { target: "transaction", target_id: "missing" }),
      ],
      transactions: [tx("t1", "EE LIMITED", -1500), tx("t2", "Salary", 250000)],
      need_category: [],
    });
    const [first, second] = page.querySelectorAll(".review-item");
    expect(first.querySelector(".chip").textContent).toBe("87% sure");
    expect(first.querySelector(".chip").title).toBe("How sure the AI was");
    expect(first.textContent).toContain("Looks like Phone 87% sure");
    expect(first.querySelector(".small.muted").textContent).toBe(" Same amount.");
    expect(first.querySelector(".tx-line").textContent).toBe("3 Mar EE LIMITED · Everyday −£15.00");
    expect(second.querySelector(".chip")).toBeNull();
    expect(second.querySelector(".tx-line")).toBeNull();
  });

  it("approves a category unchanged with no body, else with the choice or null", async () => {
    const proposal = (id) =>
      change(id, "categorise", { data: { summary: id, after: { category_id: "c1" } } });
    const page = await drawReview({
      count: 3,
      changes: [proposal("k1"), proposal("k2"), proposal("k3")],
      transactions: [],
      need_category: [],
    });
    const [a, b, c] = page.querySelectorAll(".review-item");
    const pick = (item, value) => {
      const select = item.querySelector("select");
      select.value = value;
      select.dispatchEvent(new Event("change"));
    };
    expect(a.querySelector("select").getAttribute("aria-label")).toBe("Category");
    expect(a.querySelector("select").value).toBe("c1");
    button(a, "OK").click();
    pick(b, "c2");
    button(b, "OK").click();
    pick(c, "");
    button(c, "OK").click();
    await until(() => reload.mock.calls.length === 3);
    expect(calls.slice(1)).toEqual([
      { key: "POST /changes/k1/approve", body: undefined },
      { key: "POST /changes/k2/approve", body: { category_id: "c2" } },
      { key: "POST /changes/k3/approve", body: { category_id: null } },
    ]);
    expect(pollActivity).toHaveBeenCalledTimes(3);
  });

  it("removes a transaction given a category and keeps the section's count", async () => {
    const page = await drawReview({
      count: 2,
      changes: [],
      transactions: [],
      need_category: [tx("t1", "", -999, { description: "ZQX WIDGETRY" }), tx("t2", "Bob", -50)],
    });
    expect(texts(page, "section h2")).toEqual(["Need a category (2)"]);
    const select = page.querySelector('select[aria-label="Category for ZQX WIDGETRY"]');
    expect(select.options[0].textContent).toBe("Choose…");
    select.value = "c2";
    select.dispatchEvent(new Event("change"));
    await until(() => page.querySelectorAll(".review-item").length === 1);
    expect(calls.at(-1)).toEqual({ key: "PATCH /transactions/t1", body: { category_id: "c2" } });
    expect(texts(page, "section h2")).toEqual(["Need a category (2)"]);
    expect(pollActivity).toHaveBeenCalledTimes(1);
    expect(reload).not.toHaveBeenCalled();
  });

  it("does nothing on screen when the answer comes after the user left", async () => {
    const page = await drawReview({
      count: 1,
      changes: [change("m1", "match")],
      transactions: [],
      need_category: [],
    });
    const release = hold("POST /changes/m1/approve");
    button(page, "Yes").click();
    await settle();
    window.location.hash = "#/rules";
    release();
    await until(() => calls.length === 2);
    await settle();
    await settle();
    expect(reload).not.toHaveBeenCalled();
    expect(pollActivity).not.toHaveBeenCalled();
  });
});

describe("AI log", () => {
  async function drawLog(query, changes) {
    answers["GET /changes"] = { changes };
    const container = document.createElement("div");
    document.body.append(container);
    window.location.hash = query ? `#/log?${query}` : "#/log";
    await logPage(container, new URLSearchParams(query));
    return container;
  }

  it("asks with the kind encoded and preselects only a kind it lists", async () => {
    const page = await drawLog("kind=x%26limit%3D99999", []);
    expect(calls[0].key).toBe("GET /changes?limit=300&kind=x%26limit%3D99999");
    expect(page.querySelector("select").value).toBe("");
    expect(page.querySelector(".empty").textContent).toBe("Nothing here yet.");
    const listed = await drawLog("kind=verify", []);
    expect(listed.querySelector("select").value).toBe("verify");
  });

  it("asks before undoing a re-plan, and not at all for other kinds", async () => {
    const page = await drawLog("", [
      change("a", "categorise", { status: "applied" }),
      change("b", "budget_move", { status: "approved" }),
      change("c", "duplicate", { status: "applied" }),
      change("d", "match", { status: "rejected" }),
    ]);
    expect(texts(page, ".log-item button")).toEqual(["Undo", "Undo"]);
    expect([...page.querySelectorAll(".log-item")].map((li) => li.className)).toEqual([
      "log-item applied",
      "log-item approved",
      "log-item applied",
      "log-item rejected",
    ]);
    const [first, second] = page.querySelectorAll(".log-item button");
    second.click();
    await until(() => document.querySelector("dialog[open]"));
    const box = document.querySelector("dialog[open]");
    expect(box.textContent).toContain(
      "Undo this re-plan? The categories go back to their amounts before it.",
    );
    expect(button(box, "Undo").className).toBe("btn");
    button(box, "Cancel").click();
    await settle();
    expect(calls).toHaveLength(1);
    first.click();
    await until(() => reload.mock.calls.length === 1);
    expect(calls.at(-1).key).toBe("POST /changes/a/undo");
    expect(document.querySelector(".toast").textContent).toContain("Undone.");
  });

  it("shows a failed undo as a toast and draws nothing again", async () => {
    answers["POST /changes/a/undo"] = { status: 409, body: { error: "Already undone." } };
    const page = await drawLog("", [change("a", "match", { status: "applied" })]);
    page.querySelector(".log-item button").click();
    await until(() => document.querySelector(".toast"));
    expect(document.querySelector(".toast").textContent).toContain("Already undone.");
    expect(reload).not.toHaveBeenCalled();
  });
});

describe("rules page", () => {
  async function drawRules(rules) {
    answers["GET /rules"] = { rules };
    const container = document.createElement("div");
    document.body.append(container);
    window.location.hash = "#/rules";
    await rulesPage(container);
    return container;
  }
  const rule = (extra) => ({
    id: "r1",
    text: "TESCO",
    op: "contains",
    amount_max: null,
    amount_min: null,
    account_id: null,
    category_id: "c1",
    source: "user",
    hits: 3,
    ...extra,
  });

  it("reads each rule as a sentence", async () => {
    const page = await drawRules([
      rule({ amount_max: -1, account_id: "a1", source: "learned", hits: 1 }),
      rule({ id: "r2", op: "equals", category_id: null, amount_min: 1 }),
    ]);
    expect(texts(page, ".rule-list > li > div")).toEqual([
      "Payee or description contains \u201cTESCO\u201d (money out) in Everyday \u2192 Groceries · learned · used 1 time",
      "Payee or description is exactly \u201cTESCO\u201d (money in) \u2192 (category removed) · yours · used 3 times",
    ]);
    expect(page.querySelector(".rule-list strong").textContent).toBe("Groceries");
  });

  it("saves a changed rule, applies it and says how many it was used on", async () => {
    answers["POST /rules/r1/apply"] = { applied: 1 };
    const page = await drawRules([rule({ amount_max: -1 })]);
    button(page, "Edit").click();
    const dlg = document.querySelector("dialog[open]");
    expect(dlg.querySelector("h2").textContent).toBe("Edit rule");
    const [op, direction, account, category] = dlg.querySelectorAll("select");
    expect([op.value, direction.value, account.value, category.value]).toEqual([
      "contains",
      "out",
      "",
      "c1",
    ]);
    dlg.querySelector("input").value = " TESCO EXTRA ";
    button(dlg, "Save").click();
    await until(() => reload.mock.calls.length === 1);
    expect(calls.slice(1)).toEqual([
      {
        key: "PATCH /rules/r1",
        body: {
          text: " TESCO EXTRA ",
          op: "contains",
          direction: "out",
          category_id: "c1",
          account_id: null,
        },
      },
      { key: "POST /rules/r1/apply", body: undefined },
    ]);
    expect(document.querySelector(".toast").textContent).toContain("Used on 1 transaction.");
    expect(document.querySelector("dialog[open]")).toBeNull();
  });

  it("keeps the editor open with the service's words when it refuses", async () => {
    answers["POST /rules"] = { status: 400, body: { error: "Enter the words to look for." } };
    const page = await drawRules([]);
    expect(page.querySelector(".empty").textContent).toBe("No rules yet.");
    button(page, "Add a rule").click();
    const dlg = document.querySelector("dialog[open]");
    expect(dlg.querySelector("h2").textContent).toBe("New rule");
    expect(texts(dlg, ".dlg-actions button")).toEqual(["Cancel", "Save"]);
    button(dlg, "Save").click();
    await until(() => dlg.querySelector("[role=alert]").textContent);
    expect(dlg.querySelector("[role=alert]").textContent).toBe("Enter the words to look for.");
    expect(dlg.open).toBe(true);
    expect(reload).not.toHaveBeenCalled();
  });
});
