// The UI kit: element builder, icons, toasts, dialogs, menus and two text helpers.

// ---- Elements ----------------------------------------------------------------------------

function setAttribute(node, name, value) {
  if (value === null || value === undefined || value === false) return;
  if (name === "class") node.className = value;
  else if (name === "style" && typeof value === "object") Object.assign(node.style, value);
  else if (name.startsWith("on") && typeof value === "function")
    node.addEventListener(name.slice(2).toLowerCase(), value);
  else if (name === "value" || name === "checked" || name === "selected") node[name] = value;
  else if (value === true) node.setAttribute(name, "");
  else if (name in node && !name.includes("-") && typeof value !== "string") node[name] = value;
  else node.setAttribute(name, String(value));
}

function append(node, children) {
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    if (Array.isArray(child)) append(node, child);
    else if (typeof child === "string" || typeof child === "number")
      node.append(document.createTextNode(String(child)));
    else node.append(child);
  }
}

export function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes ?? {})) setAttribute(node, name, value);
  append(node, children);
  return node;
}

export function clear(node, ...children) {
  node.replaceChildren();
  append(node, children);
  return node;
}

// ---- Icons (24-unit grid, 2-unit stroke) -------------------------------------------------

const PATHS = {
  menu: "M4 6h16M4 12h16M4 18h16",
  close: "M6 6l12 12M18 6L6 18",
  plus: "M12 5v14M5 12h14",
  note: "M6 3h9l4 4v14H6zM14 3v5h5M9 13h6M9 17h6",
  bulb: "M9 18h6M10 21h4M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.2 1 2.1h5c0-.9.4-1.6 1-2.1A6 6 0 0 0 12 3z",
  people:
    "M9 11a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM3 20c0-3.3 2.7-6 6-6s6 2.7 6 6M16 5.3a3 3 0 0 1 0 5.4M18 14.4c1.8.8 3 2.8 3 5.6",
  check: "M5 12.5l4.5 4.5L19 7",
  settings:
    "M12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6zM12 2v3M12 19v3M4.9 4.9L7 7M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1L7 17M17 7l2.1-2.1",
  download: "M12 4v11M7 10l5 5 5-5M5 20h14",
  upload: "M12 15V4M7 9l5-5 5 5M4 15v5h16v-5",
  signout: "M10 4H5v16h5M15 8l4 4-4 4M19 12H9",
  back: "M15 6l-6 6 6 6",
  next: "M9 6l6 6-6 6",
  down: "M6 9l6 6 6-6",
  edit: "M4 20h4L19 9l-4-4L4 16v4zM13.5 6.5l4 4",
  home: "M3 11l9-7 9 7M5 9.5V20h5v-6h4v6h5V9.5",
  wallet: "M4 7h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V7zm0 0l2-3h10v3M16 13.5h.01",
  chart: "M4 4v16h16M7 15l4-4 3 3 5-6",
  calendar: "M4 6h16v14H4zM4 10h16M8 3v4M16 3v4",
  inbox: "M4 13l2.5-8h11l2.5 8v6H4zM4 13h5l1 2h4l1-2h5",
  sparkle:
    "M10 3l1.8 5.2L17 10l-5.2 1.8L10 17l-1.8-5.2L3 10l5.2-1.8zM18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9z",
  bank: "M3 10l9-6 9 6M5 10v8M9.5 10v8M14.5 10v8M19 10v8M3 20h18",
  pound: "M17 7a4 4 0 0 0-7 2.5V14c0 2.5-1 4.5-3 6h11M7 13h8",
  filter: "M4 5h16l-6 7.5V19l-4-2v-4.5z",
  alert: "M12 3L2 20h20zM12 10v4M12 17h.01",
  list2: "M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01",
  swap: "M7 4L3 8l4 4M3 8h14M17 12l4 4-4 4M21 16H7",
  clock: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7v5l3 2",
};

const SVG = "http://www.w3.org/2000/svg";

export function icon(name, size = 20) {
  const svg = document.createElementNS(SVG, "svg");
  svg.setAttribute("viewBox", "0 0 24 24");
  svg.setAttribute("width", String(size));
  svg.setAttribute("height", String(size));
  svg.setAttribute("aria-hidden", "true");
  svg.setAttribute("class", "icon");
  const path = document.createElementNS(SVG, "path");
  path.setAttribute("d", PATHS[name] ?? PATHS.note);
  path.setAttribute("fill", "none");
  path.setAttribute("stroke", "currentColor");
  path.setAttribute("stroke-width", "2");
  path.setAttribute("stroke-linecap", "round");
  path.setAttribute("stroke-linejoin", "round");
  svg.append(path);
  return svg;
}

export function iconBtn(name, title, onClick, options = {}) {
  const { class: extra, ...rest } = options;
  return el(
    "button",
    {
      type: "button",
      class: extra ? `ibtn ${extra}` : "ibtn",
      title,
      "aria-label": title,
      onclick: onClick,
      ...rest,
    },
    icon(name, 20),
  );
}

// ---- Toasts ------------------------------------------------------------------------------

let toastRegion = null;

// An open modal dialog covers the page and makes the rest of it inert, so toasts live in the
// newest one while it is open.
function toastHost() {
  return [...document.querySelectorAll("dialog[open]")].at(-1) ?? document.body;
}

export function toast(message, action, duration = 5000) {
  if (!toastRegion) {
    toastRegion = el("div", { class: "toasts", role: "status", "aria-live": "polite" });
  }
  // Also puts it back in the page if something emptied the body.
  const host = toastHost();
  if (toastRegion.parentNode !== host) host.append(toastRegion);
  const item = el("div", { class: "toast" }, el("span", { class: "grow" }, message));
  if (action) {
    item.append(
      el(
        "button",
        {
          type: "button",
          class: "toast-act",
          onclick: () => {
            action.run();
            item.remove();
          },
        },
        action.label,
      ),
    );
  }
  item.append(
    el(
      "button",
      { type: "button", class: "ibtn sm", "aria-label": "Close", onclick: () => item.remove() },
      icon("close", 16),
    ),
  );
  toastRegion.append(item);
  setTimeout(() => item.remove(), duration);
  return item;
}

// ---- Dialogs -----------------------------------------------------------------------------

let dialogCount = 0;

export function dialog({ title, body, actions, wide, cls, onClose } = {}) {
  const node = el("dialog", { class: ["dlg", wide && "wide", cls].filter(Boolean).join(" ") });
  const close = () => {
    if (node.open) node.close();
  };
  if (title) {
    // The heading names the dialog for assistive technology.
    const id = `dlg-title-${++dialogCount}`;
    node.setAttribute("aria-labelledby", id);
    node.append(
      el("div", { class: "dlg-head" }, el("h2", { id }, title), iconBtn("close", "Close", close)),
    );
  }
  node.append(el("div", { class: "dlg-body" }, body));
  if (actions && actions.length) node.append(el("div", { class: "dlg-actions" }, actions));
  node.addEventListener("close", () => {
    // Toasts shown over the dialog stay on screen after it.
    if (toastRegion && node.contains(toastRegion)) toastHost().append(toastRegion);
    node.remove();
    onClose?.();
  });
  // Only a press that both starts and ends on the backdrop closes: a press that starts in a
  // field (selecting its text, say) and ends outside the card must not lose what was typed.
  let pressedOnBackdrop = false;
  node.addEventListener("pointerdown", (event) => {
    pressedOnBackdrop = event.target === node;
  });
  node.addEventListener("click", (event) => {
    const fromBackdrop = pressedOnBackdrop;
    pressedOnBackdrop = false;
    if (event.target === node && fromBackdrop) close();
  });
  document.body.append(node);
  node.showModal();
  // A toast still showing would otherwise sit behind the dialog, out of reach.
  if (toastRegion?.isConnected) node.append(toastRegion);
  return { el: node, close };
}

export function confirmBox(message, okLabel = "OK", danger = false) {
  return new Promise((resolve) => {
    let ok = false;
    // Without a heading, the question itself names the dialog for assistive technology.
    const id = `dlg-text-${++dialogCount}`;
    const d = dialog({
      body: el("p", { id }, message),
      actions: [
        el("button", { type: "button", class: "btn ghost", onclick: () => d.close() }, "Cancel"),
        el(
          "button",
          {
            type: "button",
            class: danger ? "btn danger" : "btn",
            onclick: () => {
              ok = true;
              d.close();
            },
          },
          okLabel,
        ),
      ],
      onClose: () => resolve(ok),
    });
    d.el.setAttribute("aria-labelledby", id);
  });
}

export function promptBox(title, value = "", okLabel = "Save", placeholder = "") {
  return new Promise((resolve) => {
    let answer;
    const box = el("input", {
      class: "input",
      type: "text",
      value,
      placeholder,
      "aria-label": title,
    });
    const take = () => {
      answer = box.value.trim();
      d.close();
    };
    const form = el(
      "form",
      {
        onsubmit: (event) => {
          event.preventDefault();
          take();
        },
      },
      box,
    );
    const d = dialog({
      title,
      body: form,
      actions: [
        el("button", { type: "button", class: "btn ghost", onclick: () => d.close() }, "Cancel"),
        el("button", { type: "button", class: "btn", onclick: take }, okLabel),
      ],
      onClose: () => resolve(answer),
    });
    box.focus();
    box.select();
  });
}

// ---- Menus -------------------------------------------------------------------------------

let openMenu = null;
let stopWatching = null;

export function closeMenu() {
  stopWatching?.();
  stopWatching = null;
  openMenu?.remove();
  openMenu = null;
}

function menuButton(item) {
  return el(
    "button",
    {
      type: "button",
      role: "menuitem",
      class: item.danger ? "menu-item danger" : "menu-item",
      onclick: () => {
        closeMenu();
        item.run?.();
      },
    },
    item.icon ? icon(item.icon, 18) : el("span", { class: "menu-gap" }),
    el("span", null, item.label),
    item.checked && icon("check", 16),
  );
}

export function menu(anchor, items) {
  closeMenu();
  const node = el("div", { class: "menu", role: "menu" });
  if (items instanceof Node) node.append(items);
  else
    for (const item of items)
      node.append(item === "-" ? el("hr", { class: "menu-sep" }) : menuButton(item));
  document.body.append(node);

  const at = anchor.getBoundingClientRect();
  const box = node.getBoundingClientRect();
  const left = Math.max(8, Math.min(at.left, window.innerWidth - box.width - 8));
  let top = at.bottom + 4;
  if (top + box.height > window.innerHeight - 8) top = Math.max(8, at.top - box.height - 4);
  node.style.left = `${left}px`;
  node.style.top = `${top}px`;

  openMenu = node;
  const onPress = (event) => {
    if (!node.contains(event.target)) closeMenu();
  };
  const timer = setTimeout(() => document.addEventListener("pointerdown", onPress, true), 0);
  stopWatching = () => {
    clearTimeout(timer);
    document.removeEventListener("pointerdown", onPress, true);
  };
  node.addEventListener("keydown", (event) => {
    if (event.key === "Escape") {
      event.preventDefault();
      closeMenu();
      anchor.focus();
    }
  });
  node.querySelector("button, input")?.focus();
  return node;
}

// ---- Text --------------------------------------------------------------------------------

const timeFormat = new Intl.DateTimeFormat("en-GB", {
  hour: "2-digit",
  minute: "2-digit",
  hourCycle: "h23",
});

function sameDay(a, b) {
  return (
    a.getFullYear() === b.getFullYear() &&
    a.getMonth() === b.getMonth() &&
    a.getDate() === b.getDate()
  );
}

export function when(timestamp) {
  const at = new Date(timestamp);
  const now = new Date();
  const time = timeFormat.format(at);
  if (sameDay(at, now)) return `Today, ${time}`;
  if (sameDay(at, new Date(now.getTime() + 86_400_000))) return `Tomorrow, ${time}`;
  const parts = { day: "numeric", month: "short" };
  if (at.getFullYear() !== now.getFullYear()) parts.year = "numeric";
  return `${new Intl.DateTimeFormat("en-GB", parts).format(at)}, ${time}`;
}

export function initials(name, fallback = "") {
  const text = name || fallback || "?";
  return text
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((part) => [...part][0].toUpperCase())
    .join("");
}
