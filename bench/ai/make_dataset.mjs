// Writes the categorising model's labelled statements: a household's year of UK bank text to
// learn from (train.csv) and the following four months to test on (test.csv), with each test
// row marked "seen" when its merchant appeared in the year and "new" otherwise. Deterministic:
// the same seed always writes the same files.
//
//   node bench/ai/make_dataset.mjs [seed]
//
// How the data is made. Two adults in West Yorkshire, renting, with a current account (payee
// and a long description per row) and a credit card (the description alone). Regular bills
// and income come on fixed days; everyday spending is drawn at a monthly rate per category
// from a pool of merchants: some national chains, many local and independent places, and
// people paid by bank transfer. The local places are put together from name parts in
// local_names.mjs (places, surnames, fancy words and a trade word such as "TANDOORI"); the
// parts are checked against the model's built-in table when the files are written, so no new
// payee is known to the model by name. In the test months a third of the spending goes to
// merchants never seen in the year: most of them local (new names made the same way), some
// national, some people, some councils' other services ("... COUNCIL PARKING").
//
// Where it differs from real statements. Real bank text is messier: truncated names
// ("SAINSBURYS S/MKT"), processors ("SQ *", "SUMUP *", "ZETTLE_*") in many spellings, foreign
// card fees, and references that carry words. Real households are less regular: categories
// are chosen less consistently than the 1.5 % of "neighbouring" choices made here, money
// moves between own accounts, and refunds rarely come at 3 %. Amounts here are uniform within
// a merchant's range; real ones cluster (the same coffee every day). Local names here always
// follow a handful of patterns, and a real area has far more trades than these templates.
// Read the numbers as a check of the model's behaviour, not as its accuracy on real banks.
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import process from "node:process";
import console from "node:console";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { animals, fancy, firstNames, people, places, surnames, templates } from "./local_names.mjs";

const here = dirname(fileURLToPath(import.meta.url));
let state = Number(process.argv[2] ?? 20260316) >>> 0;
// mulberry32: small, fast and the same on every machine.
function rand() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const pick = (list) => list[Math.floor(rand() * list.length)];
const between = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
const pounds = (lo, hi) => Math.round((lo + rand() * (hi - lo)) * 100);

export const categories = [
  ["groceries", "Groceries", "Everyday", false],
  ["eating", "Eating out", "Everyday", false],
  ["takeaways", "Takeaways", "Everyday", false],
  ["transport", "Transport", "Travel", false],
  ["fuel", "Fuel", "Travel", false],
  ["car", "Car", "Travel", false],
  ["rent", "Rent", "Home", false],
  ["energy", "Energy", "Bills", false],
  ["counciltax", "Council tax", "Bills", false],
  ["water", "Water", "Bills", false],
  ["broadband", "Phone & broadband", "Bills", false],
  ["insurance", "Insurance", "Bills", false],
  ["subs", "Subscriptions", "Fun", false],
  ["shopping", "Shopping", "Everyday", false],
  ["clothes", "Clothes", "Everyday", false],
  ["home", "Home & garden", "Home", false],
  ["health", "Health", "Everyday", false],
  ["care", "Hair & beauty", "Everyday", false],
  ["gym", "Gym", "Fun", false],
  ["fun", "Entertainment", "Fun", false],
  ["holidays", "Holidays", "Fun", false],
  ["kids", "Kids", "Family", false],
  ["pets", "Pets", "Family", false],
  ["gifts", "Gifts", "Fun", false],
  ["cash", "Cash", "Everyday", false],
  ["salary", "Salary", "Income", true],
  ["benefit", "Child benefit", "Income", true],
];

// National merchants by category: [bank text, low £, high £]. The "later" ones first appear
// after the learning year, so the model meets them only in the test months. Local places are
// added to both lists from local_names.mjs below.
const shops = {
  groceries: {
    usual: [
      ["TESCO STORES", 15, 120],
      ["SAINSBURYS S/MKTS", 10, 95],
      ["ALDI", 20, 80],
      ["CO-OP GROUP FOOD", 3, 25],
      ["LIDL GB", 12, 60],
      ["HALLS FAMILY BUTCHERS", 8, 35],
    ],
    later: [
      ["WAITROSE", 15, 90],
      ["ASDA STORES", 20, 100],
      ["MORRISONS", 15, 85],
      ["M&S SIMPLY FOOD", 5, 40],
      ["ICELAND FOODS", 10, 40],
      ["OCADO RETAIL", 50, 130],
    ],
  },
  eating: {
    usual: [
      ["PRET A MANGER", 4, 12],
      ["COSTA COFFEE", 3, 9],
      ["NANDOS", 20, 65],
      ["THE OLD BELL INN", 15, 70],
      ["WAGAMAMA", 25, 70],
    ],
    later: [
      ["STARBUCKS", 3, 9],
      ["PIZZA EXPRESS", 25, 80],
      ["GREGGS", 2, 8],
      ["CAFFE NERO", 3, 9],
      ["DISHOOM", 30, 90],
      ["HONEST BURGERS", 20, 60],
    ],
  },
  takeaways: {
    usual: [
      ["DELIVEROO", 15, 45],
      ["JUST EAT", 15, 40],
      ["GOLDEN DRAGON", 15, 35],
    ],
    later: [
      ["UBER EATS", 15, 45],
      ["DOMINOS PIZZA", 15, 35],
    ],
  },
  transport: {
    usual: [
      ["TFL TRAVEL CH", 3, 9],
      ["TRAINLINE", 15, 90],
      ["UBER", 8, 25],
    ],
    later: [
      ["LNER", 30, 120],
      ["STAGECOACH", 3, 6],
      ["BOLT.EU", 6, 20],
      ["NORTHERN TRAINS", 5, 25],
    ],
  },
  fuel: {
    usual: [
      ["SHELL", 40, 80],
      ["TESCO PFS", 35, 75],
    ],
    later: [
      ["ESSO", 40, 80],
      ["BP", 40, 80],
      ["TEXACO", 40, 75],
    ],
  },
  car: {
    usual: [
      ["RINGGO", 2, 9],
      ["KWIK FIT", 60, 250],
    ],
    later: [
      ["NCP LIMITED", 5, 25],
      ["DVLA VEHICLE TAX", 15, 20],
      ["HALFORDS", 10, 80],
      ["ARNOLD CLARK", 80, 300],
    ],
  },
  shopping: {
    usual: [
      ["AMAZON.CO.UK", 8, 80],
      ["AMZN MKTP UK", 6, 60],
      ["ARGOS", 10, 120],
      ["EBAY", 5, 50],
    ],
    later: [
      ["CURRYS", 30, 400],
      ["WHSMITH", 3, 20],
      ["B&M RETAIL", 5, 40],
      ["POUNDLAND", 2, 10],
      ["TEMU.COM", 8, 40],
      ["LAKELAND", 10, 60],
      ["ROBERT DYAS", 10, 50],
    ],
  },
  clothes: {
    usual: [
      ["NEXT RETAIL", 20, 90],
      ["PRIMARK", 8, 50],
      ["TK MAXX", 10, 60],
    ],
    later: [
      ["ZARA", 20, 80],
      ["H&M", 10, 50],
      ["UNIQLO", 15, 60],
      ["MATALAN", 10, 50],
      ["SEASALT CORNWALL", 30, 90],
      ["JOULES", 25, 80],
    ],
  },
  home: {
    usual: [
      ["B&Q", 8, 120],
      ["IKEA", 20, 250],
    ],
    later: [
      ["DUNELM", 15, 120],
      ["WICKES", 10, 90],
      ["SCREWFIX", 8, 60],
      ["DOBBIES GARDEN CENTRE", 10, 60],
      ["FARROW AND BALL", 40, 120],
    ],
  },
  health: {
    usual: [
      ["BOOTS", 4, 25],
      ["SPECSAVERS", 25, 150],
    ],
    later: [
      ["SUPERDRUG", 4, 20],
      ["LLOYDS PHARMACY", 5, 20],
    ],
  },
  fun: {
    usual: [
      ["ODEON CINEMAS", 8, 35],
      ["TICKETMASTER", 30, 150],
    ],
    later: [
      ["CINEWORLD", 8, 35],
      ["NATIONAL TRUST", 10, 30],
      ["STEAMGAMES.COM", 5, 40],
      ["ROYAL ARMOURIES", 5, 20],
    ],
  },
  holidays: {
    usual: [
      ["EASYJET", 60, 300],
      ["BOOKING.COM", 80, 450],
    ],
    later: [
      ["RYANAIR", 30, 200],
      ["PREMIER INN", 60, 140],
      ["AIRBNB", 100, 500],
      ["JET2.COM", 120, 600],
      ["LOGANAIR", 80, 250],
    ],
  },
  kids: {
    usual: [
      ["PARENTPAY", 10, 40],
      ["LITTLE STARS NURSERY", 200, 450],
    ],
    later: [
      ["SMYTHS TOYS", 10, 60],
      ["SCOPAY", 5, 30],
    ],
  },
  pets: {
    usual: [["PETS AT HOME", 10, 60]],
    later: [["ZOOPLUS", 20, 60]],
  },
  gifts: {
    usual: [
      ["MOONPIG", 4, 40],
      ["CARD FACTORY", 2, 12],
    ],
    later: [
      ["INTERFLORA", 30, 60],
      ["FUNKY PIGEON", 4, 8],
      ["NOT ON THE HIGH STREET", 15, 60],
    ],
  },
  cash: {
    usual: [["CASH NOTEMACHINE", 10, 50]],
    later: [["LINK ATM CASH", 10, 50]],
  },
  rent: { usual: [], later: [] },
  care: { usual: [], later: [] },
  counciltax: { usual: [], later: [] },
};
// A council's other services are not council tax.
shops.car.later.push(["LEEDS CITY COUNCIL PARKING", 2, 6]);

// Local names: each category gets a few seen in the year and more that are new in the test
// months, none used twice. The councils are towns' own.
const councilTowns = ["BRADFORD", "WAKEFIELD", "KIRKLEES", "CALDERDALE", "HARROGATE", "SELBY"];
// The name parts must not be in the model's built-in table: a new payee is to be worked out
// from its trade word, its amount and the budget's history, never recognised by name.
const modelDir = join(here, "../../service/src/ai/model");
const patterns = readdirSync(modelDir)
  .filter((f) => f.startsWith("knowledge") && f.endsWith(".cpp"))
  .flatMap((f) => [...readFileSync(join(modelDir, f), "utf8").matchAll(/\{"([A-Z0-9&' ]+)", k/g)])
  .map((m) => m[1].replace(/ & /g, " "));
const nameParts = [...places, ...surnames, ...firstNames, ...fancy, ...animals];
const known = nameParts.filter((part) => patterns.some((p) => ` ${part} `.includes(` ${p} `)));
if (!patterns.length || known.length) {
  console.error(`name parts in the built-in table: ${known.join(", ") || "(no table found)"}`);
  process.exit(1);
}
const usedNames = new Set(
  Object.values(shops).flatMap((s) => [...s.usual, ...s.later].map((m) => m[0])),
);
function localName(cat) {
  for (;;) {
    const [make, lo, hi] = pick(templates[cat]);
    const parts = {
      place: pick(places),
      surname: pick(surnames),
      fancy: pick(fancy),
      animal: pick(animals),
      town: pick(councilTowns),
    };
    const name = make(parts);
    if (!usedNames.has(name)) {
      usedNames.add(name);
      return [name, lo, hi];
    }
  }
}
const localLater = {};
for (const cat of Object.keys(templates)) {
  if (cat === "counciltax") continue;
  for (let i = 0; i < 2; i++) shops[cat].usual.push(localName(cat));
  localLater[cat] = Array.from({ length: 10 }, () => localName(cat));
}
// People paid by transfer: three the household pays in the year, more that are new later.
function person() {
  for (;;) {
    const first = pick(firstNames);
    const name = rand() < 0.5 ? `${first} ${pick(surnames)}` : `${first[0]} ${pick(surnames)}`;
    if (!usedNames.has(name)) {
      usedNames.add(name);
      const [cat, reference, lo, hi] = pick(people);
      return { name, cat, reference, lo, hi };
    }
  }
}
const knownPeople = [person(), person(), person()];
const newPeople = Array.from({ length: 12 }, person);

// Household bills and income at fixed days: [category, text, £ low, £ high, day, months].
const regular = [
  ["rent", "HOMEFIELD LETTINGS", 875, 875, 1, "all"],
  ["energy", "OCTOPUS ENERGY", 95, 160, 6, "all"],
  ["counciltax", "LEEDS CITY COUNCIL", 178, 178, 1, [4, 5, 6, 7, 8, 9, 10, 11, 12, 1]],
  ["water", "YORKSHIRE WATER", 42, 42, 15, "all"],
  ["broadband", "VIRGIN MEDIA", 48, 48, 11, "all"],
  ["broadband", "VODAFONE LTD", 22, 22, 18, "all"],
  ["insurance", "AVIVA INSURANCE", 31, 31, 20, "all"],
  ["subs", "NETFLIX.COM", 10.99, 10.99, 8, "all"],
  ["subs", "SPOTIFY", 11.99, 11.99, 14, "all"],
  ["subs", "AMAZON PRIME", 8.99, 8.99, 21, "all"],
  ["gym", "PUREGYM", 24.99, 24.99, 3, "all"],
  ["salary", "ACME ENGINEERING LTD", 2650, 2710, 25, "all"],
  ["salary", "NHS LEEDS TEACHING HOSP", 1480, 1520, 27, "all"],
];
// New bills that start in the test months, as a household switches supplier.
const laterRegular = [
  ["subs", "DISNEY PLUS", 7.99, 7.99, 9, "all"],
  ["insurance", "ADMIRAL INSURANCE", 44, 44, 12, "all"],
  ["broadband", "GIFFGAFF", 10, 10, 19, "all"],
  ["subs", "AUDIBLE UK", 7.99, 7.99, 23, "all"],
  ["energy", "BRITISH GAS", 60, 90, 7, "all"],
  ["gym", "DAVID LLOYD LEISURE", 75, 75, 4, "all"],
];

// A council tax that starts in the test months, as the household moves.
const newCouncil = localName("counciltax");
laterRegular.push(["counciltax", newCouncil[0], newCouncil[1], newCouncil[1], 2, [2, 3]]);

// How many a month, on average, of each everyday kind, for two adults' cards together.
const rates = {
  groceries: 11,
  eating: 6,
  takeaways: 3,
  transport: 7,
  fuel: 3,
  car: 1.2,
  shopping: 4,
  clothes: 1.5,
  home: 1,
  health: 1.2,
  fun: 1,
  holidays: 0.4,
  kids: 2,
  pets: 1,
  gifts: 0.8,
  cash: 1,
  rent: 0.2,
  care: 1,
};

const months = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];
const towns = ["LEEDS", "YORK", "HARROGATE", "LEEDS GB", "LONDON", "WAKEFIELD", ""];
const pad = (n, w) => String(n).padStart(w, "0");
const ref = () => pick(["REF ", "", "REF: "]) + pad(between(0, 99999999), 8);

// Two accounts, two styles of bank text: the current account gives a payee and a long
// description; the credit card gives only the description.
function text(name, day, month, kind, amountPence) {
  const store = rand() < 0.6 ? ` ${between(100, 9999)}` : "";
  const town = pick(towns);
  const when = `${pad(day, 2)}${months[month - 1]}${pick(["", "25", "26"])}`;
  if (kind === "dd") {
    return {
      account: "current",
      payee: name,
      description: `${pick(["DD", "DIRECT DEBIT"])} ${name} ${ref()}`,
    };
  }
  if (kind === "in") {
    return {
      account: "current",
      payee: name,
      description: `${pick(["BGC", "FPI", "BANK GIRO CREDIT"])} ${name} ${ref()}`,
    };
  }
  if (kind.startsWith("fp")) {
    // A transfer to a person: the reference is whatever the payer typed, or a number.
    const reference = kind.slice(3) || pad(between(0, 999999), 6);
    return {
      account: "current",
      payee: name,
      description: `${pick(["FPO", "FASTER PAYMENT TO", "BANK TRANSFER TO"])} ${name} REF ${reference}`,
    };
  }
  if (rand() < 0.35) {
    return { account: "card", payee: "", description: `${name}${store} ${town}`.trim() };
  }
  const lead = pick(["CARD PAYMENT TO", "CONTACTLESS", "POS", "VIS"]);
  const card = rand() < 0.5 ? ` CD ${pad(between(0, 9999), 4)}` : "";
  return {
    account: "current",
    payee: `${name}${store}`,
    description: `${lead} ${name}${store} ${town} ON ${when}${card}`.replace(/\s+/g, " ").trim(),
    amountPence,
  };
}

function daysIn(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function monthRows(year, month, later) {
  const rows = [];
  const add = (date, name, cat, amount, kind) => {
    const t = text(name, date, month, kind, amount);
    rows.push({
      date: `${year}-${pad(month, 2)}-${pad(date, 2)}`,
      account: t.account,
      payee: t.payee,
      description: t.description,
      amount,
      category: cat,
      merchant: name,
    });
  };
  const days = daysIn(year, month);
  for (const [cat, name, lo, hi, day, when] of later ? [...regular, ...laterRegular] : regular) {
    if (when !== "all" && !when.includes(month)) continue;
    const income = cat === "salary" || cat === "benefit";
    const amount = pounds(lo, hi) * (income ? 1 : -1);
    add(Math.min(day, days), name, cat, amount, income ? "in" : "dd");
  }
  // Child benefit every four weeks, on Mondays.
  for (let d = 1; d <= days; d++) {
    const date = new Date(Date.UTC(year, month - 1, d));
    const week = Math.floor(date.getTime() / (7 * 86400000));
    if (date.getUTCDay() === 1 && week % 4 === 0)
      add(d, "HMRC CHILD BENEFIT", "benefit", 10200, "in");
  }
  for (const [cat, rate] of Object.entries(rates)) {
    const mean = rate * 3.6;
    const n = Math.max(0, Math.round(mean + (rand() - 0.5) * mean * 0.6));
    for (let i = 0; i < n; i++) {
      // In the test months a third goes to new merchants, three in four of them local.
      let pool = shops[cat].usual;
      if (later && rand() < 0.35) {
        const local = localLater[cat] ?? [];
        const national = shops[cat].later;
        pool = local.length && (rand() < 0.75 || !national.length) ? local : national;
        if (!pool.length) pool = shops[cat].usual;
      }
      if (!pool.length) continue;
      const [name, lo, hi] = pick(pool);
      let amount = -pounds(lo, hi);
      // A refund now and then, into the same category.
      if (rand() < 0.03) amount = -amount;
      add(between(1, days), name, cat, amount, "card");
    }
  }
  // Transfers to people: those the household knows, and in the test months new ones too.
  for (let i = 0; i < 3; i++) {
    const who = later && rand() < 0.5 ? pick(newPeople) : pick(knownPeople);
    add(between(1, days), who.name, who.cat, -pounds(who.lo, who.hi), `fp ${who.reference}`);
  }
  // Gifts bought on Amazon before Christmas: the same merchant, another category.
  if (month === 11 || month === 12) {
    for (let i = 0; i < 3; i++)
      add(between(1, days), "AMAZON.CO.UK", "gifts", -pounds(15, 60), "card");
  }
  return rows.sort((a, b) => a.date.localeCompare(b.date));
}

// People are not perfectly consistent: now and then a choice in the year goes to a
// neighbouring category. The model must not let one odd choice move a payee.
const neighbours = {
  groceries: "shopping",
  shopping: "home",
  eating: "takeaways",
  takeaways: "eating",
  transport: "holidays",
  fuel: "car",
  clothes: "shopping",
  home: "shopping",
  health: "shopping",
  fun: "gifts",
  gifts: "shopping",
  kids: "fun",
  pets: "shopping",
};
const train = [];
for (let m = 1; m <= 12; m++) train.push(...monthRows(2025, m, false));
for (const row of train) {
  if (neighbours[row.category] && rand() < 0.015) row.category = neighbours[row.category];
}
const test = [];
for (let m = 1; m <= 4; m++) test.push(...monthRows(2026, m, true));
// "seen": the merchant is in the year; "new": its first transaction ever, where the model has
// only the budget's other payees and its own knowledge to go on; "recent": a merchant new in
// the test months, met again.
const seenMerchants = new Set(train.map((r) => r.merchant));
const metLater = new Set();
for (const r of test) {
  if (seenMerchants.has(r.merchant)) r.seen = "seen";
  else r.seen = metLater.has(r.merchant) ? "recent" : "new";
  metLater.add(r.merchant);
}

const csv = (v) => (/[",\n]/.test(String(v)) ? `"${String(v).replace(/"/g, '""')}"` : String(v));
const write = (file, header, rows) =>
  writeFileSync(
    join(here, "data", file),
    [header, ...rows.map((r) => r.map(csv).join(","))].join("\n") + "\n",
  );

write(
  "categories.csv",
  "id,name,group,income",
  categories.map(([id, name, group, income]) => [id, name, group, income ? 1 : 0]),
);
write(
  "train.csv",
  "date,account,payee,description,amount,category",
  train.map((r) => [r.date, r.account, r.payee, r.description, r.amount, r.category]),
);
write(
  "test.csv",
  "date,account,payee,description,amount,category,payee_seen",
  test.map((r) => [r.date, r.account, r.payee, r.description, r.amount, r.category, r.seen]),
);
const tally = (kind) => test.filter((r) => r.seen === kind).length;
console.log(
  `train ${train.length}, test ${test.length} (${tally("seen")} seen, ${tally("recent")} recent, ${tally("new")} new)`,
);
