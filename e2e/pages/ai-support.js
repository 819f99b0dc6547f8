// Arranging what the AI pages show: payments the plan expects, statements imported through the
// service's import calls, the AI's queue run to its end, and, for kinds of change that no part
// of the service makes yet, records written straight into its database.
import { execFileSync } from "node:child_process";
import { expect } from "./pages-support.js";

// A planned payment due once; its name is not in the payee, so a payment of the same amount
// near the date waits in Review as a proposal.
export function once(name, amount, start) {
  return {
    name,
    amount,
    category_id: null,
    account_id: null,
    match: "",
    tolerance_pct: 10,
    active: true,
    schedule: { freq: "once", start, end: null, day: null, last_working: false, shift: "none" },
  };
}

// Uploads a CSV statement as the import page does and, for a layout the service has not seen,
// takes the columns it suggests. Answers the import as the service last told it.
export async function importCsv(client, budget, accountId, name, text) {
  const query = new URLSearchParams({ account: accountId, name });
  const res = await fetch(`${client.origin}/api/b/${budget.id}/imports?${query}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${client.token}`, "Content-Type": "text/csv" },
    body: text,
  });
  if (!res.ok) throw new Error(`upload: ${res.status} ${await res.text()}`);
  let item = await res.json();
  if (item.status === "mapping") {
    const shown = (await budget.get(`/imports/${item.id}`)).import;
    const mapping = shown.mapping.suggested;
    item = await budget.post(`/imports/${item.id}/mapping`, { mapping });
  }
  return item;
}

// Waits until the AI has no work left on the budget.
export async function aiSettled(budget) {
  await expect.poll(async () => (await budget.get("/jobs")).working).toBe(false);
}

export function sql(db, statement) {
  return execFileSync("sqlite3", [db, `PRAGMA busy_timeout=5000; ${statement}`], {
    encoding: "utf8",
  });
}

const quoted = (value) =>
  value === null || value === undefined ? "NULL" : `'${String(value).replaceAll("'", "''")}'`;

// A change record of a kind that nothing in the service makes yet.
export function addChange(db, budgetId, fields) {
  const change = {
    status: "proposed",
    actor: "ai",
    confidence: null,
    at: new Date().toISOString(),
    target: "",
    target_id: "",
    data: {},
    ...fields,
  };
  sql(
    db,
    `INSERT INTO ai_changes (id, budget_id, kind, status, actor, confidence, at, target, target_id, data)
     VALUES (${[
       change.id,
       budgetId,
       change.kind,
       change.status,
       change.actor,
       change.confidence,
       change.at,
       change.target,
       change.target_id,
       JSON.stringify(change.data),
     ]
       .map(quoted)
       .join(", ")});`,
  );
}
