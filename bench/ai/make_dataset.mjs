// Writes the categorising model's labelled statements: a household's year of UK bank text to
// learn from (train.csv) and the following three months to test on (test.csv), with each test
// row marked "seen" when its merchant appeared in the year and "new" otherwise. Deterministic:
// the same seed always writes the same files.
//
//   node bench/ai/make_dataset.mjs [seed]
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import process from "node:process";
import console from "node:console";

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
  ["mortgage", "Mortgage", "Home", false],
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

// Merchants by category: [bank text, low £, high £]. The "later" ones first appear after the
// learning year, so the model meets them only in the test months; some are household names,
// some say what they sell, and some are local names that nothing general could place.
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
      ["GREENS MINI MARKET", 3, 18],
      ["OCADO RETAIL", 50, 130],
      ["ABDULS SUPERSTORE", 5, 30],
      ["HENSHAWS OF HORSFORTH", 8, 40],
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
      ["THE KINGS ARMS", 12, 60],
      ["ROSIES CAFE", 5, 18],
      ["GREGGS", 2, 8],
      ["CAFFE NERO", 3, 9],
      ["LA TRATTORIA ROMANA", 30, 90],
      ["SQ *BEAN THERE", 3, 9],
      ["DISHOOM", 30, 90],
      ["HONEST BURGERS", 20, 60],
      ["SUMUP *MARIAS", 5, 20],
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
      ["ANCHOR FISH BAR", 8, 25],
      ["SPICE OF INDIA TANDOORI", 18, 40],
      ["WOK THIS WAY", 15, 35],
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
      ["FIRST WEST YORKSHIRE", 3, 6],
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
      ["HIGHWAY FILLING STATION", 30, 70],
      ["MAXOL HORSFORTH", 40, 75],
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
      ["BRIDGE STREET DENTAL", 20, 180],
      ["HIGH ST CHEMIST", 3, 15],
      ["DR S PATEL", 30, 120],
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
      ["HOLLYBUSH BOWLING", 15, 40],
      ["STEAMGAMES.COM", 5, 40],
      ["HYDE PARK PICTURE HOUSE", 8, 25],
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
      ["RAINBOW DANCE ACADEMY", 20, 45],
    ],
  },
  pets: {
    usual: [["PETS AT HOME", 10, 60]],
    later: [
      ["ZOOPLUS", 20, 60],
      ["ABBEY VETS", 40, 200],
      ["WAGG N TAILS GROOMING", 25, 45],
    ],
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
};

// Household bills and income at fixed days: [category, text, £ low, £ high, day, months].
const regular = [
  ["mortgage", "NATIONWIDE BS MORTGAGE", 985, 985, 1, "all"],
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
    return { payee: name, description: `${pick(["DD", "DIRECT DEBIT"])} ${name} ${ref()}` };
  }
  if (kind === "in") {
    return {
      payee: name,
      description: `${pick(["BGC", "FPI", "BANK GIRO CREDIT"])} ${name} ${ref()}`,
    };
  }
  if (rand() < 0.35) {
    return { payee: "", description: `${name}${store} ${town}`.trim() };
  }
  const lead = pick(["CARD PAYMENT TO", "CONTACTLESS", "POS", "VIS"]);
  const card = rand() < 0.5 ? ` CD ${pad(between(0, 9999), 4)}` : "";
  return {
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
      const pool =
        later && rand() < 0.35 && shops[cat].later.length ? shops[cat].later : shops[cat].usual;
      const [name, lo, hi] = pick(pool);
      let amount = -pounds(lo, hi);
      // A refund now and then, into the same category.
      if (rand() < 0.03) amount = -amount;
      add(between(1, days), name, cat, amount, "card");
    }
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
for (let m = 1; m <= 3; m++) test.push(...monthRows(2026, m, true));
const seenMerchants = new Set(train.map((r) => r.merchant));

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
  "date,payee,description,amount,category",
  train.map((r) => [r.date, r.payee, r.description, r.amount, r.category]),
);
write(
  "test.csv",
  "date,payee,description,amount,category,payee_seen",
  test.map((r) => [
    r.date,
    r.payee,
    r.description,
    r.amount,
    r.category,
    seenMerchants.has(r.merchant) ? "seen" : "new",
  ]),
);
const fresh = test.filter((r) => !seenMerchants.has(r.merchant)).length;
console.log(
  `train ${train.length}, test ${test.length} (${test.length - fresh} seen, ${fresh} new)`,
);
