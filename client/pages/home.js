// Placeholder until this page is built.
import { pageHead } from "../src/format.js";
import { el, icon } from "../src/ui.js";

export async function homePage(container) {
  container.append(
    pageHead("Home"),
    el("div", { class: "empty" }, icon("note", 40), el("p", null, "This page is not ready yet.")),
  );
}
