// The suggested amounts for a month: the service's suggestions that differ from the amounts
// now, each with a tick box, applied one after another.
import { budgetApi, categoryName } from "../../src/api.js";
import { dialog, el, toast } from "../../src/ui.js";
import { money, monthLabel, simpleTable } from "../../src/format.js";
import { reload } from "../../src/frame.js";

// The suggestions worth showing: those that would change the amount.
export function suggestionsToShow(list) {
  return (list ?? []).filter(
    (s) => s.suggested !== s.current && !(!(s.suggested ?? 0) && !(s.current ?? 0)),
  );
}

export async function suggestAmounts(month, stillHere = () => true) {
  const answer = await budgetApi("GET", `/month/${encodeURIComponent(month)}/suggest`);
  if (!stillHere()) return;
  const taken = suggestionsToShow(answer?.suggestions);
  if (!taken.length) {
    toast("Your amounts already match your spending and plan.");
    return;
  }
  const rows = taken.map((s) => ({
    suggestion: s,
    box: el("input", {
      type: "checkbox",
      checked: true,
      "aria-label": categoryName(s.category_id),
    }),
  }));
  const use = el("button", { type: "button", class: "btn" }, "Use these");
  const dlg = dialog({
    title: `Suggested amounts for ${monthLabel(month)}`,
    wide: true,
    body: [
      el(
        "p",
        { class: "muted" },
        "From your average over the last 3 months, and never less than what's planned. Untick any you want to keep.",
      ),
      simpleTable(
        {},
        [
          el("th", { scope: "col" }),
          el("th", { scope: "col" }, "Category"),
          el("th", { scope: "col", class: "num" }, "Now"),
          el("th", { scope: "col", class: "num" }, "Average"),
          el("th", { scope: "col", class: "num" }, "Planned"),
          el("th", { scope: "col", class: "num" }, "Suggested"),
        ],
        rows.map(({ suggestion: s, box }) =>
          el(
            "tr",
            null,
            el("td", null, box),
            el("td", null, categoryName(s.category_id)),
            el("td", { class: "num" }, money(s.current)),
            el("td", { class: "num" }, money(s.average)),
            el("td", { class: "num" }, money(s.planned)),
            el("td", { class: "num strong" }, money(s.suggested)),
          ),
        ),
      ),
    ],
    actions: [
      el("button", { type: "button", class: "btn ghost", onclick: () => dlg.close() }, "Cancel"),
      use,
    ],
  });
  // One at a time, in order; a failure stops the rest and leaves the dialog open, its message
  // shown by the client's handler of uncaught failures.
  use.addEventListener("click", async () => {
    use.disabled = true;
    try {
      for (const { suggestion: s, box } of rows) {
        if (!box.checked) continue;
        await budgetApi(
          "PUT",
          `/month/${encodeURIComponent(month)}/${encodeURIComponent(s.category_id)}`,
          { amount: s.suggested },
        );
      }
    } finally {
      use.disabled = false;
    }
    dlg.close();
    if (stillHere()) reload();
  });
  return dlg;
}
