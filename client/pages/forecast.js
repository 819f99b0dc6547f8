// Placeholder until this page is built.
import { pageHead } from "../src/format.js";
import { el, icon } from "../src/ui.js";

export async function forecastPage(container) {
  container.append(
    pageHead("Forecast"),
    el("div", { class: "empty" }, icon("note", 40), el("p", null, "This page is not ready yet.")),
  );
}
