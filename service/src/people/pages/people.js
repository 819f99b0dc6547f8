// A household budget's people: everyone sees the members and may leave; owners and admins make
// and withdraw invitation links; owners change roles and remove people. The service decides
// every rule; this page only offers what fits the person's role.
import { call, dayText, el, fill, showError, signInLink } from "./page.js";

const budgetId = new URLSearchParams(location.search).get("budget") || "";
const base = `/api/b/${encodeURIComponent(budgetId)}`;
const roles = ["owner", "admin", "member"];

async function act(work) {
  showError(null);
  try {
    await work();
    await show();
  } catch (error) {
    showError(error);
  }
}

function roleSelect(label, chosen, offered, onchange) {
  return el(
    "select",
    { "aria-label": label, onchange },
    offered.map((role) => el("option", { value: role, selected: role === chosen }, role)),
  );
}

function memberRow(member, budget) {
  const owner = budget.role === "owner";
  const who = member.name || member.email;
  return el(
    "li",
    {},
    el(
      "div",
      { class: "grow" },
      el("div", {}, `${who}${member.you ? " (you)" : ""}`),
      el("div", { class: "muted small" }, member.email),
    ),
    owner
      ? roleSelect(`Role of ${who}`, member.role, roles, (event) =>
          act(() =>
            call("PATCH", `${base}/members/${encodeURIComponent(member.id)}`, {
              role: event.target.value,
            }),
          ),
        )
      : el("span", { class: "chip" }, member.role),
    member.you
      ? el("button", { class: "danger", onclick: () => leave(budget) }, "Leave")
      : owner && el("button", { class: "danger", onclick: () => remove(member, who) }, "Remove"),
  );
}

function remove(member, who) {
  if (!confirm(`Remove ${who} from this budget? They lose access at once.`)) return;
  act(() => call("DELETE", `${base}/members/${encodeURIComponent(member.id)}`));
}

async function leave(budget) {
  if (!confirm(`Leave ${budget.name}? You'll need a new invitation to come back.`)) return;
  showError(null);
  try {
    await call("POST", `${base}/leave`);
    fill(
      el("p", { class: "done", role: "status" }, `You've left ${budget.name}.`),
      el("p", {}, el("a", { href: "/" }, "Open Tarvel Budget")),
    );
  } catch (error) {
    showError(error);
  }
}

function madeLink(made) {
  const box = el("input", {
    class: "link",
    readonly: true,
    value: made.link,
    "aria-label": "Invitation link",
  });
  const copy = el(
    "button",
    {
      onclick: async () => {
        box.select();
        try {
          await navigator.clipboard.writeText(made.link);
          copy.textContent = "Copied";
        } catch {
          copy.textContent = "Select and copy the link";
        }
      },
    },
    "Copy",
  );
  return el(
    "div",
    { class: "done" },
    el(
      "p",
      {},
      `Send this link to the person you're inviting. It works once, until ${dayText(made.expires_at)}, and makes them ${made.role === "admin" ? "an" : "a"} ${made.role}.`,
    ),
    el("div", { class: "row" }, box, copy),
  );
}

function inviteSection(budget, invitations, made) {
  const offered = budget.role === "owner" ? roles : roles.slice(1);
  const role = roleSelect("Role for the person you invite", "member", offered);
  return el(
    "section",
    {},
    el("h2", {}, "Invite someone"),
    el(
      "p",
      { class: "muted" },
      "Make a link for one person. They sign in with it and join with the role you choose.",
    ),
    el(
      "div",
      { class: "row" },
      el("label", {}, "Join as ", role),
      el(
        "button",
        {
          class: "primary",
          onclick: () =>
            act(async () => {
              lastMade = await call("POST", `${base}/invitations`, { role: role.value });
            }),
        },
        "Make an invitation link",
      ),
    ),
    made && madeLink(made),
    invitations.length > 0 && el("h2", { class: "later" }, "Open invitations"),
    invitations.length > 0 &&
      el(
        "ul",
        {},
        invitations.map((invitation) =>
          el(
            "li",
            {},
            el(
              "div",
              { class: "grow" },
              el("div", {}, `Joins as ${invitation.role}`),
              el(
                "div",
                { class: "muted small" },
                `Made by ${invitation.made_by} · works until ${dayText(invitation.expires_at)}`,
              ),
            ),
            el(
              "button",
              {
                onclick: () =>
                  act(async () => {
                    await call(
                      "DELETE",
                      `${base}/invitations/${encodeURIComponent(invitation.id)}`,
                    );
                    if (lastMade?.id === invitation.id) lastMade = null;
                  }),
              },
              "Withdraw",
            ),
          ),
        ),
      ),
  );
}

let lastMade = null;

async function show() {
  if (!budgetId) {
    fill(el("p", {}, "Open this page from a budget's settings in Tarvel Budget."));
    return;
  }
  let budget;
  try {
    budget = await call("GET", base);
  } catch (error) {
    if (error.status === 401) {
      fill(
        el("p", {}, "Sign in to see this budget's people."),
        signInLink(location.pathname + location.search, "Sign in"),
      );
      return;
    }
    fill();
    throw error;
  }
  document.getElementById("title").textContent = `People in ${budget.name}`;
  document.title = `People in ${budget.name} - Tarvel Budget`;
  const { members } = await call("GET", `${base}/members`);
  const manager = budget.can_manage;
  const invitations = manager ? (await call("GET", `${base}/invitations`)).invitations : [];
  if (lastMade && !invitations.some((invitation) => invitation.id === lastMade.id)) lastMade = null;
  fill(
    el(
      "section",
      {},
      el("h2", {}, "Members"),
      el(
        "ul",
        {},
        members.map((member) => memberRow(member, budget)),
      ),
      !manager &&
        el(
          "p",
          { class: "muted small" },
          "Only this budget's owners and admins can invite people.",
        ),
    ),
    manager && inviteSection(budget, invitations, lastMade),
    el("p", {}, el("a", { href: "/" }, "Back to Tarvel Budget")),
  );
}

show().catch(showError);
