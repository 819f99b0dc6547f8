// Joining a household budget by an invitation link. The token comes after "#" and is moved
// into this tab's session storage at once, so it stays out of the history and the sign-in's
// addresses; sign-in brings the person back here, where it waits.
import { call, el, fill, showError, signInLink } from "./page.js";

const key = "tarvel-budget-invitation";

function takeToken() {
  const fromLink = location.hash.slice(1);
  if (fromLink) {
    sessionStorage.setItem(key, fromLink);
    history.replaceState(null, "", location.pathname);
  }
  return sessionStorage.getItem(key) || "";
}

function openBudget(id) {
  try {
    localStorage.setItem("tarvel-budget-current", id);
  } catch {
    // The app then opens the person's usual budget.
  }
  location.href = "/";
}

async function join(token, invitation) {
  showError(null);
  try {
    await call("POST", "/api/invitations/accept", { token });
    sessionStorage.removeItem(key);
    fill(
      el("p", { class: "done", role: "status" }, `You've joined ${invitation.name}.`),
      el(
        "p",
        {},
        el(
          "button",
          { class: "primary", onclick: () => openBudget(invitation.budget) },
          "Open the budget",
        ),
      ),
    );
  } catch (error) {
    showError(error);
  }
}

async function show() {
  const token = takeToken();
  if (!token) {
    fill(
      el("p", {}, "This page needs the whole invitation link. Open the link you were sent again."),
    );
    return;
  }
  let me;
  try {
    me = await call("GET", "/api/me");
  } catch (error) {
    if (error.status !== 401) throw error;
    fill(
      el(
        "p",
        {},
        "You've been invited to share a household budget in Tarvel Budget. Sign in to see the invitation.",
      ),
      signInLink("/join", "Sign in to join"),
    );
    return;
  }
  let invitation;
  try {
    invitation = await call("POST", "/api/invitations/look", { token });
  } catch (error) {
    sessionStorage.removeItem(key);
    fill(el("p", { class: "muted" }, `Signed in as ${me.email}.`));
    throw error;
  }
  if (invitation.member) {
    sessionStorage.removeItem(key);
    fill(
      el("p", {}, `You're in ${invitation.name} already.`),
      el(
        "p",
        {},
        el(
          "button",
          { class: "primary", onclick: () => openBudget(invitation.budget) },
          "Open the budget",
        ),
      ),
    );
    return;
  }
  fill(
    el(
      "p",
      {},
      `${invitation.invited_by} invited you to join `,
      el("strong", {}, invitation.name),
      ` as ${invitation.role}.`,
    ),
    el("p", { class: "muted small" }, `Signed in as ${me.email}.`),
    el(
      "p",
      {},
      el(
        "button",
        { class: "primary", onclick: () => join(token, invitation) },
        `Join ${invitation.name}`,
      ),
    ),
  );
}

show().catch(showError);
