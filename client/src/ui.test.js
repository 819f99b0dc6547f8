import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  clear,
  closeMenu,
  confirmBox,
  dialog,
  el,
  icon,
  iconBtn,
  initials,
  menu,
  promptBox,
  toast,
  when,
} from "./ui.js";

afterEach(() => {
  closeMenu();
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.querySelector(".toasts")?.replaceChildren();
  document.body.replaceChildren();
});

describe("el and clear", () => {
  it("applies attributes by their rules", () => {
    const clicks = [];
    const input = el("input", {
      class: "input narrow",
      style: { width: "10px" },
      onClick: () => clicks.push("click"),
      value: "abc",
      disabled: true,
      hidden: false,
      min: 3,
      "aria-label": "Name",
      tabindex: "-1",
      title: null,
    });
    expect(input.className).toBe("input narrow");
    expect(input.style.width).toBe("10px");
    expect(input.value).toBe("abc");
    expect(input.hasAttribute("value")).toBe(false);
    expect(input.getAttribute("disabled")).toBe("");
    expect(input.hasAttribute("hidden")).toBe(false);
    expect(input.min).toBe("3");
    expect(input.getAttribute("aria-label")).toBe("Name");
    expect(input.getAttribute("tabindex")).toBe("-1");
    expect(input.hasAttribute("title")).toBe(false);
    input.dispatchEvent(new Event("click"));
    expect(clicks).toEqual(["click"]);
  });

  it("leaves false flags as if not given", () => {
    const box = el("input", { type: "checkbox", checked: false, disabled: false });
    expect(box.checked).toBe(false);
    expect(box.disabled).toBe(false);
    expect(el("div", { hidden: true }).hidden).toBe(true);
  });

  it("appends children, flattening lists and skipping nothing-values", () => {
    const node = el(
      "p",
      null,
      "a",
      0,
      null,
      false,
      undefined,
      [1, [el("b", null, "x"), ["y"]]],
      "",
    );
    expect(node.textContent).toBe("a01xy");
    expect(node.childNodes).toHaveLength(6);
    expect(node.childNodes[5].nodeType).toBe(Node.TEXT_NODE);
  });

  it("keeps service text as text", () => {
    const node = el("div", null, "<img src=x onerror=alert(1)>");
    expect(node.children).toHaveLength(0);
    expect(node.textContent).toBe("<img src=x onerror=alert(1)>");
  });

  it("clear replaces all children and returns the element", () => {
    const node = el("ul", null, el("li"), el("li"));
    expect(clear(node, el("li", null, "only"))).toBe(node);
    expect(node.innerHTML).toBe("<li>only</li>");
    expect(clear(node).childNodes).toHaveLength(0);
  });
});

describe("icons", () => {
  it("draws a hidden outline of the given size", () => {
    const svg = icon("home", 16);
    expect(svg.getAttribute("viewBox")).toBe("0 0 24 24");
    expect(svg.getAttribute("width")).toBe("16");
    expect(svg.getAttribute("aria-hidden")).toBe("true");
    expect(svg.getAttribute("class")).toBe("icon");
    const path = svg.querySelector("path");
    expect(path.getAttribute("stroke")).toBe("currentColor");
    expect(path.getAttribute("stroke-width")).toBe("2");
    expect(path.getAttribute("fill")).toBe("none");
    expect(icon("x").getAttribute("width")).toBe("20");
  });

  it("falls back to the note outline for an unknown key", () => {
    const note = icon("note").querySelector("path").getAttribute("d");
    expect(icon("no-such-icon").querySelector("path").getAttribute("d")).toBe(note);
    expect(icon("home").querySelector("path").getAttribute("d")).not.toBe(note);
  });

  it("iconBtn names the button and passes other options on", () => {
    let clicked = 0;
    const btn = iconBtn("close", "Close", () => clicked++, { class: "sm", disabled: true });
    expect(btn.type).toBe("button");
    expect(btn.className).toBe("ibtn sm");
    expect(btn.title).toBe("Close");
    expect(btn.getAttribute("aria-label")).toBe("Close");
    expect(btn.disabled).toBe(true);
    expect(btn.querySelector("svg").getAttribute("width")).toBe("20");
    expect(iconBtn("menu", "Menu", () => {}).className).toBe("ibtn");
    btn.disabled = false;
    btn.click();
    expect(clicked).toBe(1);
  });
});

describe("toast", () => {
  it("stacks newest last in one live region and leaves after its time", () => {
    vi.useFakeTimers();
    toast("First");
    toast("Second", undefined, 1000);
    const region = document.querySelector(".toasts");
    expect(region.getAttribute("role")).toBe("status");
    expect(region.getAttribute("aria-live")).toBe("polite");
    expect([...region.children].map((t) => t.textContent)).toEqual(["First", "Second"]);
    vi.advanceTimersByTime(1000);
    expect([...region.children].map((t) => t.textContent)).toEqual(["First"]);
    vi.advanceTimersByTime(4000);
    expect(region.children).toHaveLength(0);
    toast("Third");
    expect(document.querySelectorAll(".toasts")).toHaveLength(1);
  });

  it("runs its action once and goes at once", () => {
    vi.useFakeTimers();
    const run = vi.fn();
    const item = toast("Deleted", { label: "Undo", run });
    item.querySelector(".toast-act").click();
    expect(run).toHaveBeenCalledTimes(1);
    expect(item.isConnected).toBe(false);
    toast("Other");
    vi.advanceTimersByTime(5000);
    expect(run).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".toasts").children).toHaveLength(0);
  });

  it("closes from its close button", () => {
    const item = toast("Hello");
    const close = item.querySelector(".ibtn.sm");
    expect(close.getAttribute("aria-label")).toBe("Close");
    close.click();
    expect(item.isConnected).toBe(false);
  });

  it("shows inside the newest open dialog and stays on screen after the dialogs close", async () => {
    const outer = dialog({ title: "Outer", body: el("p", null, "a") });
    const inner = dialog({ title: "Inner", body: el("p", null, "b") });
    const first = toast("Over both");
    expect(first.closest("dialog")).toBe(inner.el);
    inner.close();
    await settle();
    expect(first.isConnected).toBe(true);
    expect(first.closest("dialog")).toBe(outer.el);
    outer.close();
    await settle();
    expect(first.isConnected).toBe(true);
    expect(first.closest("dialog")).toBeNull();
    expect(document.querySelectorAll(".toasts")).toHaveLength(1);
  });

  it("moves a toast already showing into a dialog that opens over it", async () => {
    const earlier = toast("Before the dialog");
    const box = dialog({ title: "Editor", body: el("p", null, "a") });
    expect(earlier.closest("dialog")).toBe(box.el);
    box.close();
    await settle();
    expect(earlier.isConnected).toBe(true);
    expect(earlier.closest("dialog")).toBeNull();
  });
});

// Dialog closing is signalled by the element's close event, which may arrive a turn later.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A whole press on one element, as a pointer makes it: down, then the click.
function press(target) {
  target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
  target.click();
}

describe("dialogs", () => {
  it("builds head, body and actions and is removed when closed", async () => {
    const onClose = vi.fn();
    const d = dialog({
      title: "Edit",
      body: [el("p", null, "one"), el("p", null, "two")],
      actions: [el("button", null, "OK")],
      wide: true,
      cls: "extra",
      onClose,
    });
    expect(d.el.tagName).toBe("DIALOG");
    expect(d.el.className).toBe("dlg wide extra");
    expect(d.el.open).toBe(true);
    expect(d.el.querySelector(".dlg-head h2").textContent).toBe("Edit");
    // Named by its heading, so screen readers announce "Edit".
    const heading = document.getElementById(d.el.getAttribute("aria-labelledby"));
    expect(heading?.textContent).toBe("Edit");
    expect(d.el.querySelector(".dlg-body").children).toHaveLength(2);
    expect(d.el.querySelector(".dlg-actions").textContent).toBe("OK");
    d.el.querySelector(".dlg-head .ibtn").click();
    await settle();
    expect(d.el.isConnected).toBe(false);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("closes on a press on the backdrop but not inside, nor on one that only ends there", async () => {
    const d = dialog({ body: el("p", null, "text") });
    expect(d.el.querySelector(".dlg-head")).toBeNull();
    expect(d.el.querySelector(".dlg-actions")).toBeNull();
    press(d.el.querySelector("p"));
    await settle();
    expect(d.el.isConnected).toBe(true);
    // Pressed inside, let go over the backdrop: the click lands on the dialog element.
    d.el.querySelector("p").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    d.el.click();
    await settle();
    expect(d.el.isConnected).toBe(true);
    press(d.el);
    await settle();
    expect(d.el.isConnected).toBe(false);
  });

  it("confirmBox is true only from its confirm button", async () => {
    const yes = confirmBox("Delete it?", "Delete", true);
    // Named by its question.
    const named = document.querySelector("dialog").getAttribute("aria-labelledby");
    expect(document.getElementById(named)?.textContent).toBe("Delete it?");
    const danger = document.querySelector(".dlg-actions .btn.danger");
    expect(danger.textContent).toBe("Delete");
    danger.click();
    expect(await yes).toBe(true);

    const cancel = confirmBox("Sure?");
    document.querySelector(".dlg-actions .btn.ghost").click();
    expect(await cancel).toBe(false);

    const backdrop = confirmBox("Sure?");
    expect(document.querySelector(".dlg-actions .btn:not(.ghost)").textContent).toBe("OK");
    press(document.querySelector("dialog"));
    expect(await backdrop).toBe(false);
  });

  it("promptBox answers the trimmed text, or nothing when cancelled", async () => {
    const named = promptBox("Name", "  Old  ", "Create", "e.g. Our house");
    const box = document.querySelector("dialog input");
    expect(box.className).toBe("input");
    expect(box.placeholder).toBe("e.g. Our house");
    expect(box.getAttribute("aria-label")).toBe("Name");
    box.value = "  New house ";
    document.querySelector("dialog form").requestSubmit();
    expect(await named).toBe("New house");

    const blank = promptBox("Name");
    document.querySelector("dialog input").value = "   ";
    document.querySelector(".dlg-actions .btn:not(.ghost)").click();
    expect(await blank).toBe("");

    const cancelled = promptBox("Name", "x");
    document.querySelector(".dlg-actions .btn.ghost").click();
    expect(await cancelled).toBeUndefined();
  });
});

describe("menu", () => {
  // The window is 1000 by 800 CSS pixels; the menu measures 240 by 300.
  beforeEach(() => {
    window.happyDOM.setViewport({ width: 1000, height: 800 });
  });
  const rect = (left, top, width, height) => ({
    left,
    top,
    width,
    height,
    right: left + width,
    bottom: top + height,
    x: left,
    y: top,
  });
  const openAt = (anchorBox) => {
    const anchor = el("button", null, "anchor");
    document.body.append(anchor);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function () {
      return this.classList.contains("menu") ? rect(0, 0, 240, 300) : anchorBox;
    });
    const m = menu(anchor, [{ label: "One", run: () => {} }]);
    return { anchor, m, at: [parseFloat(m.style.left), parseFloat(m.style.top)] };
  };

  it.each([
    ["below the anchor", rect(100, 50, 40, 30), [100, 84]],
    ["above an anchor near the bottom", rect(100, 700, 40, 30), [100, 396]],
    ["left of the right edge", rect(900, 50, 40, 30), [752, 84]],
    ["at least 8 from the left edge", rect(-30, 50, 40, 30), [8, 84]],
    ["at least 8 from the top when above", rect(100, 250, 40, 520), [100, 8]],
    ["below when it just fits", rect(100, 458, 40, 30), [100, 492]],
  ])("opens %s", (_, anchorBox, place) => {
    expect(openAt(anchorBox).at).toEqual(place);
  });

  it("builds items, separators, icons and checks", () => {
    const anchor = el("button");
    document.body.append(anchor);
    const ran = [];
    const m = menu(anchor, [
      { label: "Home", icon: "home", run: () => ran.push("home") },
      "-",
      { label: "Delete", danger: true, checked: true, run: () => ran.push("delete") },
    ]);
    expect(m.getAttribute("role")).toBe("menu");
    const items = m.querySelectorAll("button");
    expect(items[0].className).toBe("menu-item");
    expect(items[0].getAttribute("role")).toBe("menuitem");
    expect(items[0].querySelector("svg").getAttribute("width")).toBe("18");
    expect(items[1].className).toBe("menu-item danger");
    expect(items[1].querySelector(".menu-gap")).not.toBeNull();
    expect(items[1].querySelectorAll("svg")).toHaveLength(1);
    expect(m.children).toHaveLength(3);
    expect(document.activeElement).toBe(items[0]);
    items[1].click();
    expect(ran).toEqual(["delete"]);
    expect(m.isConnected).toBe(false);
  });

  it("keeps only the newest menu open", () => {
    const anchor = el("button");
    document.body.append(anchor);
    const first = menu(anchor, [{ label: "A", run: () => {} }]);
    const second = menu(anchor, el("div", null, "custom"));
    expect(first.isConnected).toBe(false);
    expect(second.textContent).toBe("custom");
    expect(document.querySelectorAll(".menu")).toHaveLength(1);
  });

  it("closes on a press outside from the next turn, and on Escape back to the anchor", async () => {
    const anchor = el("button");
    document.body.append(anchor);
    const m = menu(anchor, [{ label: "A", run: () => {} }]);
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(m.isConnected).toBe(true);
    await settle();
    m.querySelector("button").dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(m.isConnected).toBe(true);
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(m.isConnected).toBe(false);

    const again = menu(anchor, [{ label: "B", run: () => {} }]);
    again
      .querySelector("button")
      .dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(again.isConnected).toBe(false);
    expect(document.activeElement).toBe(anchor);
  });
});

describe("when", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2026, 5, 10, 9, 30));
  });

  it.each([
    [new Date(2026, 5, 10, 7, 5), "Today, 07:05"],
    [new Date(2026, 5, 10, 23, 59), "Today, 23:59"],
    [new Date(2026, 5, 11, 0, 0), "Tomorrow, 00:00"],
    [new Date(2026, 5, 9, 18, 0), "9 Jun, 18:00"],
    [new Date(2026, 0, 2, 8, 0), "2 Jan, 08:00"],
    [new Date(2025, 11, 31, 13, 45), "31 Dec 2025, 13:45"],
    [new Date(2027, 0, 1, 6, 0), "1 Jan 2027, 06:00"],
  ])("labels %s as %s", (at, label) => {
    expect(when(at.toISOString())).toBe(label);
  });
});

describe("initials", () => {
  it.each([
    ["ada  lovelace byron", "", "AL"],
    ["ada", "", "A"],
    ["", "zoe@example.com", "Z"],
    [undefined, undefined, "?"],
    ["", "", "?"],
    ["  émile zola ", "", "ÉZ"],
  ])("of %s and %s is %s", (name, fallback, text) => {
    expect(initials(name, fallback)).toBe(text);
  });
});
