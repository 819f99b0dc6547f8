import { afterEach, describe, expect, it } from "vitest";
import { setBudget } from "./api.js";
import {
  accountSelect,
  categorySelect,
  dateLabel,
  field,
  leftOrOver,
  meter,
  money,
  moneyInput,
  moneyShort,
  moneySigned,
  moneyText,
  monthLabel,
  ordinal,
  parseMoney,
  readMoney,
  shortDate,
  sourceChip,
} from "./format.js";

const MINUS = "\u2212";

describe("money formats", () => {
  it.each([
    [money, 0, "£0.00"],
    [money, 123456, "£1,234.56"],
    [money, -1250, "-£12.50"],
    [moneyShort, 99999, "£999.99"],
    [moneyShort, 100000, "£1,000"],
    [moneyShort, -250050, "-£2,501"],
    [moneyShort, 100050, "£1,001"],
    [moneySigned, 1250, "+£12.50"],
    [moneySigned, -1250, `${MINUS}£12.50`],
    [moneySigned, 0, "£0.00"],
    [moneyText, 1250, "12.50"],
    [moneyText, -300, "-3.00"],
    [moneyText, 0, "0.00"],
    [moneyText, 123456, "1234.56"],
  ])("%o(%i) is %s", (fn, pence, text) => {
    expect(fn(pence)).toBe(text);
  });

  it("uses a hyphen-minus for money and the true minus for moneySigned", () => {
    expect(money(-1250).charCodeAt(0)).toBe(0x2d);
    expect(moneySigned(-1250).charCodeAt(0)).toBe(0x2212);
  });
});

describe("parseMoney", () => {
  it.each([
    ["£1,234.5", 123450],
    [`${MINUS}12.50`, -1250],
    ["12.", 1200],
    [".5", 50],
    ["0", 0],
    ["  £ 7 ", 700],
    ["1,234", 123400],
    ["-£12,345,678.90", -1234567890],
    [`${MINUS}£1,000`, -100000],
    ["12,50", undefined],
    ["1,2345", undefined],
    ["1,23", undefined],
    ["1234,567", undefined],
    [",123", undefined],
    ["1,,234", undefined],
    ["1,234,56", undefined],
    ["1.234,56", undefined],
    ["0,5", undefined],
    ["0.29", 29],
    ["-0.01", -1],
    ["12.345", undefined],
    ["abc", undefined],
    ["-", undefined],
    [".", undefined],
    ["", undefined],
    ["+12.50", undefined],
    ["1.2.3", undefined],
    ["12e3", undefined],
  ])("%s gives %s", (text, pence) => {
    expect(parseMoney(text)).toBe(pence);
  });

  it.each([123456, -1250, 0, 5, -99999999])(
    "reads back money and negative moneySigned of %i",
    (p) => {
      expect(parseMoney(money(p))).toBe(p);
      if (p <= 0) expect(parseMoney(moneySigned(p))).toBe(p);
    },
  );

  it("refuses the positive form of moneySigned", () => {
    expect(parseMoney(moneySigned(1250))).toBeUndefined();
  });

  it("gives 0, never -0, for a negative zero", () => {
    expect(Object.is(parseMoney("-0"), 0)).toBe(true);
  });
});

describe("readMoney", () => {
  const box = (value) => {
    const input = moneyInput(undefined, { value });
    document.body.append(input);
    return input;
  };
  afterEach(() => document.body.replaceChildren());

  it("gives nothing for a blank box that is not required", () => {
    expect(readMoney(box("  "), "Amount")).toBeUndefined();
  });

  it("fails and focuses a blank required box", () => {
    const input = box("");
    expect(() => readMoney(input, "Amount", { required: true })).toThrow(
      "Amount: enter an amount like 12.50.",
    );
    expect(document.activeElement).toBe(input);
  });

  it("fails for text that is not an amount", () => {
    expect(() => readMoney(box("ten"), "Limit")).toThrow("Limit: enter an amount like 12.50.");
  });

  it("takes a comma as grouping only, and refuses a decimal comma with the field's message", () => {
    expect(readMoney(box("1,250"), "Amount")).toBe(125000);
    const input = box("12,50");
    expect(() => readMoney(input, "Amount")).toThrow("Amount: enter an amount like 12.50.");
    expect(document.activeElement).toBe(input);
  });
});

describe("moneyInput", () => {
  it("shows the amount as plain text and lets attributes win", () => {
    const input = moneyInput(-300, { placeholder: "Limit", class: "input money-in sm" });
    expect(input.value).toBe("-3.00");
    expect(input.getAttribute("inputmode")).toBe("decimal");
    expect(input.getAttribute("autocomplete")).toBe("off");
    expect(input.placeholder).toBe("Limit");
    expect(input.className).toBe("input money-in sm");
    expect(moneyInput().value).toBe("");
    expect(moneyInput(0).value).toBe("0.00");
  });
});

describe("dates", () => {
  // Run under several TZ values: noon UTC keeps every date on its own day.
  it.each([
    ["2025-03-03", "Mon 3 Mar", "3 Mar"],
    ["2025-01-01", "Wed 1 Jan", "1 Jan"],
    ["2024-12-31", "Tue 31 Dec", "31 Dec"],
    ["2024-02-29", "Thu 29 Feb", "29 Feb"],
  ])("%s reads %s", (date, label, short) => {
    expect(dateLabel(date)).toBe(label);
    expect(shortDate(date)).toBe(short);
  });

  it("replaces the default parts with the given ones", () => {
    expect(dateLabel("2025-03-03", { day: "numeric", month: "long", year: "numeric" })).toBe(
      "3 March 2025",
    );
  });

  it.each([
    ["2025-03", "March 2025"],
    ["2025-12", "December 2025"],
    ["2026-01-15", "January 2026"],
  ])("monthLabel of %s is %s", (month, label) => {
    expect(monthLabel(month)).toBe(label);
  });

  it.each([
    [1, "1st"],
    [2, "2nd"],
    [3, "3rd"],
    [4, "4th"],
    [11, "11th"],
    [12, "12th"],
    [13, "13th"],
    [21, "21st"],
    [22, "22nd"],
    [23, "23rd"],
    [28, "28th"],
    [31, "31st"],
    [111, "111th"],
    [101, "101st"],
  ])("ordinal(%i) is %s", (n, text) => {
    expect(ordinal(n)).toBe(text);
  });
});

describe("meter", () => {
  it.each([
    [95, 100, "near", "95% used", "95%"],
    [100, 100, "ok", "100% used", "100%"],
    [101, 100, "over", "101% used", "100%"],
    [5, 0, "over", "No budget", "100%"],
    [0, 0, "ok", "No budget", "0%"],
    [90, 100, "ok", "90% used", "90%"],
    [-20, 100, "ok", "-20% used", "0%"],
  ])("(%i, %i) is %s", (used, budgeted, state, name, width) => {
    const m = meter(used, budgeted);
    expect(m.className).toBe(`meter ${state}`);
    expect(m.getAttribute("role")).toBe("img");
    expect(m.getAttribute("aria-label")).toBe(name);
    expect(m.querySelector(".meter-fill").style.width).toBe(width);
  });
});

describe("leftOrOver and sourceChip", () => {
  it("says over for a negative amount, left otherwise", () => {
    const over = leftOrOver(-1250);
    expect(over.className).toBe("bad strong");
    expect(over.textContent).toBe(" £12.50 over");
    expect(over.querySelector("svg.icon")).not.toBeNull();
    expect(leftOrOver(0).textContent).toBe("£0.00 left");
    expect(leftOrOver(0).className).toBe("muted");
  });

  it.each([
    ["ai", 0.873, "chip ai", "AI", "The AI chose this (87% sure)"],
    ["ai", 0, "chip ai", "AI", "The AI chose this"],
    ["ai", undefined, "chip ai", "AI", "The AI chose this"],
    ["rule", undefined, "chip", "Rule", "A rule chose this"],
    ["plan", undefined, "chip", "Plan", "From the planned item it paid"],
  ])("%s chip", (source, confidence, cls, text, tip) => {
    const chip = sourceChip(source, confidence);
    expect(chip.className).toBe(cls);
    expect(chip.textContent).toBe(text);
    expect(chip.title).toBe(tip);
  });

  it("draws nothing for a user's own choice", () => {
    expect(sourceChip("user")).toBeNull();
    expect(sourceChip(undefined)).toBeNull();
  });
});

describe("field", () => {
  it("labels the control and adds the hint", () => {
    const input = document.createElement("input");
    const f = field("Name", input, "As on your statement");
    expect(f.tagName).toBe("LABEL");
    expect(f.className).toBe("field");
    expect(f.children[0].textContent).toBe("Name");
    expect(f.children[1]).toBe(input);
    expect(f.children[2].className).toBe("muted small hint-text");
    expect(field("Name", input).children).toHaveLength(2);
  });
});

describe("drop-downs", () => {
  const lists = {
    groups: [
      { id: "g1", name: "Bills" },
      { id: "g2", name: "Fun" },
      { id: "g3", name: "Empty" },
    ],
    categories: [
      { id: "c1", name: "Rent", group_id: "g1" },
      { id: "c2", name: "Old gym", group_id: "g2", archived: true },
      { id: "c3", name: "Cinema", group_id: "g2" },
      { id: "c4", name: "Misc", group_id: null },
      { id: "c5", name: "Lost", group_id: "gone" },
      { id: "c6", name: "Water", group_id: "g1" },
    ],
    accounts: [
      { id: "a1", name: "Current" },
      { id: "a2", name: "Old ISA", archived: true },
      { id: "a3", name: "Card" },
    ],
  };
  afterEach(() => setBudget(null));

  const shape = (select) =>
    [...select.children].map((child) =>
      child.tagName === "OPTGROUP"
        ? [child.label, ...[...child.children].map((o) => `${o.value}:${o.textContent}`)]
        : `${child.value}:${child.textContent}`,
    );

  it("groups categories in the service's order with Other last", () => {
    setBudget({ id: "b" }, lists);
    expect(shape(categorySelect(""))).toEqual([
      ":No category",
      ["Bills", "c1:Rent", "c6:Water"],
      ["Fun", "c3:Cinema"],
      ["Other", "c4:Misc"],
    ]);
  });

  it("keeps an archived category that is selected, marked as archived", () => {
    setBudget({ id: "b" }, lists);
    const select = categorySelect("c2", { none: "Choose…" });
    expect(shape(select)[2]).toEqual(["Fun", "c2:Old gym (archived)", "c3:Cinema"]);
    expect(select.value).toBe("c2");
    expect(shape(select)[0]).toBe(":Choose…");
    expect(shape(categorySelect("", { withArchived: true }))[2]).toEqual([
      "Fun",
      "c2:Old gym (archived)",
      "c3:Cinema",
    ]);
  });

  it("lists open accounts and the selected archived one", () => {
    setBudget({ id: "b" }, lists);
    expect(shape(accountSelect(""))).toEqual(["a1:Current", "a3:Card"]);
    const select = accountSelect("a2", { none: "All accounts" });
    expect(shape(select)).toEqual([":All accounts", "a1:Current", "a2:Old ISA", "a3:Card"]);
    expect(select.value).toBe("a2");
  });
});
