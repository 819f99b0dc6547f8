// The transactions list's filters and the query string the service is asked with.
import { param } from "../shared/query-param.js";

export const PAGE_SIZE = 200;

// The filter keys, in the order the list query carries them.
export const filterKeys = ["account", "category", "q", "review", "from", "to", "planned", "import"];

export function filtersFromQuery(query) {
  const filters = {};
  for (const key of filterKeys) filters[key] = param(query, key);
  return filters;
}

export function hasFilter(filters) {
  return filterKeys.some((key) => filters[key]);
}

export function listQuery(filters, offset) {
  const search = new URLSearchParams();
  for (const key of filterKeys) if (filters[key]) search.append(key, filters[key]);
  search.append("limit", String(PAGE_SIZE));
  search.append("offset", String(offset));
  return search.toString();
}

export function countText(total) {
  return `${total} ${total === 1 ? "transaction" : "transactions"}`;
}

// What the dialog's "Save" sends: the note always; the category and the planned-item link
// only when they differ from the record.
export function transactionChange(tx, form) {
  const change = { memo: form.memo };
  if (!tx.transfer_id) {
    const category = form.category || null;
    if (category !== (tx.category_id || null)) change.category_id = category;
  }
  const planned = form.planned || null;
  const plannedChanged = planned !== (tx.planned_id || null);
  const dueChanged = planned !== null && form.due !== (tx.planned_date || "");
  if (plannedChanged || dueChanged) {
    change.planned_id = planned;
    change.planned_date = form.due;
  }
  return change;
}

// Signed pence of a new transaction: money out is always negative, money in always positive.
export function signedAmount(pence, direction) {
  const size = Math.abs(pence);
  return direction === "out" ? -size : size;
}
