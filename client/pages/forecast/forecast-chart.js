// The forecast's line chart: one scalable graphic of the daily balance with its own vertical
// scale, a band below zero, and a cross-hair with a tooltip that pointer and keyboard move.
import { MONTHS, dateLabel, money, moneyShort, moneySigned, shortDate } from "../../src/format.js";
import { clear, el } from "../../src/ui.js";

const SVG = "http://www.w3.org/2000/svg";

// The graphic's coordinate box and the plot inside it.
export const BOX = { width: 960, height: 320, left: 64, right: 944, top: 16, bottom: 288 };
const PLOT_W = BOX.right - BOX.left;
const PLOT_H = BOX.bottom - BOX.top;
const TIP_ITEMS = 5;

export function niceStep(raw) {
  const p = 10 ** Math.floor(Math.log10(Math.max(raw, 1)));
  const f = raw / p;
  const tidy = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
  return p * tidy;
}

// lo and hi always take in 0; the top gets 8% of room, and so does the bottom when below 0.
export function verticalScale(balances) {
  let lo = Math.min(0, ...balances);
  let hi = Math.max(0, ...balances);
  if (lo === hi) hi = lo + 10000;
  const pad = (hi - lo) * 0.08;
  if (lo < 0) lo -= pad;
  hi += pad;
  const step = niceStep((hi - lo) / 4);
  return { lo: Math.floor(lo / step) * step, hi: Math.ceil(hi / step) * step, step };
}

export function yOf(v, scale) {
  return BOX.top + (1 - (v - scale.lo) / (scale.hi - scale.lo)) * PLOT_H;
}

export function xOf(i, n) {
  return BOX.left + (i / Math.max(1, n - 1)) * PLOT_W;
}

// The grid's values from lo upward, one penny of slack at the top against rounding.
export function gridValues(scale) {
  const values = [];
  for (let k = 0; ; k++) {
    const v = scale.lo + k * scale.step;
    if (v > scale.hi + 1) break;
    values.push(v);
  }
  return values;
}

export function axisLabel(v) {
  return moneyShort(v).replace(".00", "");
}

export function linePath(balances, scale) {
  const n = balances.length;
  return balances
    .map((v, i) => `${i ? "L" : "M"}${xOf(i, n).toFixed(1)},${yOf(v, scale).toFixed(1)}`)
    .join(" ");
}

// Where the tooltip goes, in pixels of the drawn graphic (W by H): up and to the right of the
// point, kept inside the graphic.
export function tipPlacement({ x, y, width, height, tipWidth, tipHeight }) {
  return {
    left: Math.min(Math.max(8, (x / BOX.width) * width + 12), width - tipWidth - 8),
    top: Math.max(4, (y / BOX.height) * height - tipHeight - 12),
  };
}

// The day under a pointer at `offset` pixels from the graphic's left edge, `width` wide.
export function dayAtPointer(offset, width, n) {
  const vx = (offset / width) * BOX.width;
  const i = Math.round(((vx - BOX.left) / PLOT_W) * (n - 1));
  return Math.min(n - 1, Math.max(0, i));
}

function svg(tag, attributes, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  if (text !== undefined) node.append(document.createTextNode(text));
  return node;
}

export function forecastChart(days) {
  const n = days.length;
  const balances = days.map((d) => d.balance);
  const scale = verticalScale(balances);
  const first = days[0];
  const last = days[n - 1];

  const graphic = svg("svg", {
    class: "chart",
    viewBox: `0 0 ${BOX.width} ${BOX.height}`,
    role: "img",
    "aria-label": `Forecast balance from ${money(first.balance)} today to ${money(last.balance)} on ${shortDate(last.date)}.`,
  });
  for (const v of gridValues(scale)) {
    const y = yOf(v, scale);
    graphic.append(
      svg("line", { class: v === 0 ? "zero" : "grid", x1: BOX.left, x2: BOX.right, y1: y, y2: y }),
      svg("text", { class: "axis", x: 56, y: y + 4, "text-anchor": "end" }, axisLabel(v)),
    );
  }
  graphic.append(svg("text", { class: "axis", x: xOf(0, n), y: 310 }, "Today"));
  days.forEach((d, i) => {
    if (i === 0 || !d.date.endsWith("-01")) return;
    const name = MONTHS[Number(d.date.slice(5, 7)) - 1].slice(0, 3);
    graphic.append(
      svg("text", { class: "axis", x: xOf(i, n), y: 310, "text-anchor": "middle" }, name),
    );
  });
  if (scale.lo < 0) {
    const top = yOf(0, scale);
    graphic.append(
      svg("rect", {
        class: "below",
        x: BOX.left,
        y: top,
        width: PLOT_W,
        height: yOf(scale.lo, scale) - top,
      }),
    );
  }
  graphic.append(
    svg("path", { class: "line", d: linePath(balances, scale) }),
    svg(
      "text",
      {
        class: "end-label",
        x: xOf(n - 1, n) - 4,
        y: yOf(last.balance, scale) - 10,
        "text-anchor": "end",
      },
      money(last.balance),
    ),
  );
  const cross = svg("line", { class: "cross", x1: 0, x2: 0, y1: BOX.top, y2: BOX.bottom });
  const dot = svg("circle", { class: "dot", cx: 0, cy: 0, r: 5 });
  cross.style.display = "none";
  dot.style.display = "none";
  graphic.append(cross, dot);

  const tip = el("div", { class: "tip", role: "status", hidden: true });
  const wrap = el(
    "div",
    {
      class: "chart-wrap",
      tabindex: "0",
      role: "group",
      "aria-label": "Forecast chart. Use the left and right arrow keys to step through the days.",
    },
    graphic,
    tip,
  );

  let current = 0;
  function show(i) {
    current = Math.min(n - 1, Math.max(0, i));
    const day = days[current];
    const x = xOf(current, n);
    const y = yOf(day.balance, scale);
    cross.setAttribute("x1", x);
    cross.setAttribute("x2", x);
    dot.setAttribute("cx", x);
    dot.setAttribute("cy", y);
    cross.style.display = "";
    dot.style.display = "";
    const overdrawn = day.balance < 0;
    const rows = (day.items ?? [])
      .slice(0, TIP_ITEMS)
      .map((item) =>
        el(
          "div",
          { class: "tip-row" },
          el("span", null, item.name),
          el("span", { class: "num" }, moneySigned(item.amount)),
        ),
      );
    clear(
      tip,
      el(
        "div",
        null,
        el("strong", { class: overdrawn ? "bad" : null }, money(day.balance)),
        el("span", { class: "muted" }, ` ${dateLabel(day.date)}`),
      ),
      rows,
      overdrawn ? el("div", { class: "bad small" }, "Overdrawn") : null,
    );
    tip.hidden = false;
    const box = graphic.getBoundingClientRect();
    const place = tipPlacement({
      x,
      y,
      width: box.width,
      height: box.height,
      tipWidth: tip.offsetWidth,
      tipHeight: tip.offsetHeight,
    });
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
  }
  function hide() {
    tip.hidden = true;
    cross.style.display = "none";
    dot.style.display = "none";
  }

  graphic.addEventListener("pointermove", (event) => {
    const box = graphic.getBoundingClientRect();
    show(dayAtPointer(event.clientX - box.left, box.width, n));
  });
  graphic.addEventListener("pointerleave", hide);
  wrap.addEventListener("focus", () => show(current));
  wrap.addEventListener("blur", hide);
  const keys = {
    ArrowRight: () => current + 1,
    ArrowLeft: () => current - 1,
    End: () => n - 1,
    Home: () => 0,
  };
  wrap.addEventListener("keydown", (event) => {
    const to = keys[event.key];
    if (!to) return;
    event.preventDefault();
    show(to());
  });
  return wrap;
}
