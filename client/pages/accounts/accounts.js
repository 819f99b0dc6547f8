// The accounts page: the budget's accounts with their balances; managers add, edit, archive,
// unarchive and delete them.
import { accounts, budget, budgetApi, canManage, loadLists } from "../../src/api.js";
import { clear, confirmBox, dialog, el, icon, toast } from "../../src/ui.js";
import {
  errorLine,
  field,
  money,
  moneyInput,
  pageHead,
  readMoney,
  shortDate,
} from "../../src/format.js";
import { reload } from "../../src/frame.js";
import { accountKinds, accountLine, activeTotal, kindIcon } from "./account-kinds.js";
import { param } from "../shared/query-param.js";

export async function accountsPage(container, query, isCurrent = () => true) {
  await loadLists();
  // Left before the lists came: the page that replaced this one owns the screen and address.
  if (!isCurrent()) return;
  const manage = canManage();
  const list = accounts;

  const head = pageHead(
    "Accounts",
    manage &&
      el(
        "button",
        { type: "button", class: "btn", onclick: () => accountEditor() },
        icon("plus", 18),
        "Add an account",
      ),
  );

  const body = list.length
    ? el(
        "section",
        { class: "card-box" },
        el(
          "ul",
          { class: "plain" },
          list.map((account) => accountRow(account, manage)),
        ),
        el(
          "div",
          { class: "row total" },
          el("span", { class: "grow strong" }, "Total"),
          el("span", { class: "num strong" }, money(activeTotal(list))),
        ),
      )
    : el("div", { class: "empty" }, icon("bank", 40), el("p", {}, "No accounts yet."));

  clear(
    container,
    head,
    body,
    el(
      "p",
      { class: "muted small" },
      "Tarvel Budget never connects to your bank: you import statements you download yourself. A new account starts from the first statement you import into it.",
    ),
  );

  if (param(query, "new") && manage && !document.querySelector("dialog[open]")) {
    // Drop the request from the address so that going back or reloading does not reopen it.
    history.replaceState(history.state, "", "#/accounts");
    accountEditor();
  }
}

function accountRow(account, manage) {
  return el(
    "li",
    { class: account.archived ? "row acct archived" : "row acct" },
    icon(kindIcon(account.kind), 20),
    el(
      "div",
      { class: "grow" },
      el(
        "div",
        {},
        el("strong", {}, account.name),
        account.archived && el("span", { class: "chip" }, "Archived"),
      ),
      el("div", { class: "muted small" }, accountLine(account, shortDate)),
    ),
    el(
      "span",
      { class: account.balance < 0 ? "num strong bad" : "num strong" },
      money(account.balance),
    ),
    el(
      "a",
      { class: "btn sm ghost", href: `#/import?account=${encodeURIComponent(account.id)}` },
      "Import",
    ),
    manage &&
      el(
        "button",
        { type: "button", class: "btn sm ghost", onclick: () => accountEditor(account) },
        "Edit",
      ),
  );
}

export function accountEditor(account) {
  const name = el("input", {
    class: "input",
    value: account ? account.name : "",
    placeholder: "e.g. Monzo current account",
  });
  const kind = account?.kind ?? "current";
  const kinds = accountKinds.some((k) => k.kind === kind)
    ? accountKinds
    : [...accountKinds, { kind, label: kind }];
  const type = el(
    "select",
    { class: "input" },
    kinds.map((k) => el("option", { value: k.kind, selected: k.kind === kind }, k.label)),
  );
  const bank = el("input", {
    class: "input",
    value: account ? (account.bank ?? "") : "",
    placeholder: "Optional",
  });
  const openingDate = el("input", {
    class: "input",
    type: "date",
    value: account?.opening_date || budget.today,
  });
  // A balance nobody has typed in yet is an empty box, not £0.00: left empty, the account's
  // first statement sets it.
  const balance = moneyInput(
    account && account.opening_known !== false ? account.opening_pence : null,
  );
  const error = errorLine();

  const saveButton = el(
    "button",
    { type: "button", class: "btn", onclick: () => save() },
    account ? "Save" : "Add",
  );
  const dlg = dialog({
    title: account ? `Edit ${account.name}` : "Add an account",
    body: [
      field("Name", name),
      el("div", { class: "row-wrap" }, field("Type", type), field("Bank", bank)),
      el(
        "div",
        { class: "row-wrap" },
        field("Balance on", openingDate),
        field("Balance (£)", balance, "Overdrawn or owed on a card: put a minus sign."),
      ),
      el(
        "p",
        { class: "muted small" },
        "Not sure? Leave it: importing your first statement sets it from the statement.",
      ),
      error,
    ],
    actions: [
      account && stateButton(account, () => dlg.close()),
      el("span", { class: "grow" }),
      el("button", { type: "button", class: "btn ghost", onclick: () => dlg.close() }, "Cancel"),
      saveButton,
    ].filter(Boolean),
  });

  async function save() {
    let opening;
    try {
      opening = readMoney(balance, "Balance") ?? null;
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    const change = {
      name: name.value,
      kind: type.value,
      bank: bank.value,
      opening_pence: opening,
      opening_date: openingDate.value,
    };
    try {
      if (account) {
        await budgetApi("PATCH", `/accounts/${encodeURIComponent(account.id)}`, change);
      } else {
        await budgetApi("POST", "/accounts", change);
      }
    } catch (e) {
      error.textContent = e.message;
      return;
    }
    // Saved: the editor has done its part, and saving again would add the account twice. A
    // list that cannot be read now is the page's to show: it draws again below and, when the
    // lists still cannot be read, the router shows why, with "Try again".
    dlg.close();
    try {
      await loadLists();
    } catch {
      // Read again by the redraw.
    }
    if (!account && location.hash.startsWith("#/accounts")) {
      toast("Added. Next: import a statement for it.", {
        label: "Import",
        run: () => (location.hash = "#/import"),
      });
    }
    reload();
  }

  // The dialog is already modal here, so a focus set now stays put; a late one could move
  // the caret out of a field the person had already clicked into.
  name.focus();
  return dlg;
}

// Archive, unarchive or delete, depending on the account's state. Failures here are left to
// the client's handler for uncaught failures, and the dialog stays open.
function stateButton(account, close) {
  const path = `/accounts/${encodeURIComponent(account.id)}`;
  const ghost = (label, run) =>
    el("button", { type: "button", class: "btn ghost", onclick: run }, label);
  if (account.archived) {
    return ghost("Unarchive", async () => {
      await budgetApi("PATCH", path, { archived: false });
      close();
      reload();
    });
  }
  if (account.count > 0) {
    return ghost("Archive", async () => {
      await budgetApi("PATCH", path, { archived: true });
      toast("Archived.");
      close();
      reload();
    });
  }
  return ghost("Delete", async () => {
    if (!(await confirmBox(`Delete ${account.name}?`, "Delete", true))) return;
    await budgetApi("DELETE", path);
    close();
    reload();
  });
}
