// What both people pages share: building elements (every text from the service goes in as a
// text node) and calling the service with the browser's session cookie.

export function el(tag, attrs = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith("on")) node.addEventListener(name.slice(2), value);
    else if (name === "value") node.value = value;
    else node.setAttribute(name, value === true ? "" : value);
  }
  for (const child of children.flat()) {
    if (child === false || child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

export class CallError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export async function call(method, path, body) {
  const options = { method, credentials: "same-origin", headers: {} };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  const answer = await response.json().catch(() => ({}));
  if (!response.ok) {
    throw new CallError(response.status, answer.error || `The server said ${response.status}.`);
  }
  return answer;
}

export function showError(error) {
  document.getElementById("alert").textContent = error ? error.message : "";
}

export function fill(...children) {
  document.getElementById("content").replaceChildren(...children.flat().filter(Boolean));
}

export function dayText(timestamp) {
  return new Date(timestamp).toLocaleDateString("en-GB", {
    day: "numeric",
    month: "long",
    year: "numeric",
    timeZone: "UTC",
  });
}

export function signInLink(returnTo, words) {
  return el(
    "p",
    {},
    el("a", { class: "button", href: `/auth/login?return=${encodeURIComponent(returnTo)}` }, words),
  );
}
