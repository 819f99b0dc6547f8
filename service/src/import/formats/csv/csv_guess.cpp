/*
 * Turns a parsed table into a column mapping with a confidence from 0 to 1. guess_mapping first
 * condenses a sample of rows into one profile per column, and the steps that choose columns work
 * on those profiles; the closing check goes back to the full table. The order of the steps
 * matters: the date is taken out before money columns are sought, the money is settled before the
 * leftover word columns are gathered, and the description is picked before the payee. Columns
 * travel between steps as indexes that fit both the profile vector and the table's rows.
 */
#include "import/formats/csv/csv_guess.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <sstream>

namespace tarvel::import {

namespace guess {

namespace {

// The lower-case words of a heading: "Paid out" is {"paid", "out"}.
std::vector<std::string> heading_words(const std::string& heading) {
  std::vector<std::string> out;
  std::string word;
  // The added space ends the last word, which would otherwise never be pushed when a heading stops
  // on a letter or digit.
  for (char ch : heading + " ") {
    auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  return out;
}

// Compares whole words, not substrings: "Paid in" matches "in", while "Interest" does not.
bool named(const std::string& heading, std::initializer_list<const char*> names) {
  auto words = heading_words(heading);
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return w == n; });
  });
}

// "paid" alone suggests money out, so the second test is needed to turn away "Paid in". A heading
// with words from both sides, such as "Debit/Credit", is not taken as money out.
bool named_out(const std::string& h) {
  return named(h, {"out", "debit", "debits", "withdrawal", "withdrawals", "withdrawn", "spent",
                   "paid", "payments", "dr"}) &&
         !named(h, {"in", "credit", "credits", "deposit", "deposits", "received"});
}

bool named_in(const std::string& h) {
  return named(h, {"in", "credit", "credits", "deposit", "deposits", "received", "receipts", "cr"});
}

bool named_payee(const std::string& h) {
  return named(h, {"payee", "name", "merchant", "counterparty", "party", "beneficiary", "to",
                   "from", "payer", "recipient"});
}

// Tries the three orders because columns are profiled before guess_date_order has settled on one.
bool is_dateish(const std::string& cell) {
  return read_date(cell, DateOrder::kDMY) || read_date(cell, DateOrder::kMDY) ||
         read_date(cell, DateOrder::kYMD);
}

// Share of rows (from the second) where the balance moves by the amount; `sign` 1 for money
// out negative, -1 for money out positive; `newest_first` for statements listed backwards.
double balance_fit(const std::vector<std::optional<std::int64_t>>& amount,
                   const std::vector<std::optional<std::int64_t>>& balance, int sign,
                   bool newest_first) {
  int tried = 0, fit = 0;
  // A pair of rows is tried only when the moving amount and both balances were read, so gaps
  // neither help nor hurt the share.
  for (std::size_t i = 1; i < amount.size(); ++i) {
    // Listed backwards, the row above is the later one, so its amount is what moved the balance on
    // from the row below.
    std::size_t now = newest_first ? i - 1 : i, before = newest_first ? i : i - 1;
    if (!amount[now] || !balance[now] || !balance[before]) continue;
    ++tried;
    if (*balance[now] - *balance[before] == sign * *amount[now]) ++fit;
  }
  // One matching pair could be chance, so fewer than two count as no fit. Amounts -1.00, -2.00,
  // 5.00 beside balances 9.00, 7.00, 12.00 give two pairs, 7 - 9 = -2 and 12 - 7 = 5, and a share
  // of 1.
  return tried >= 2 ? static_cast<double>(fit) / tried : 0;
}

// The row order is not known yet, so either one may reach the 80%, which leaves room for a few
// rows that don't add up.
bool fits(const std::vector<std::optional<std::int64_t>>& amount,
          const std::vector<std::optional<std::int64_t>>& balance, int sign) {
  return balance_fit(amount, balance, sign, false) >= 0.8 ||
         balance_fit(amount, balance, sign, true) >= 0.8;
}

// Money in less money out, row by row; nothing where neither is filled.
std::vector<std::optional<std::int64_t>> net_of(const ColumnProfile& out, const ColumnProfile& in) {
  // Both profiles must come from the same table, since the rows are paired by index and the length
  // is taken from the first.
  std::vector<std::optional<std::int64_t>> net(out.money.size());
  for (std::size_t i = 0; i < net.size(); ++i) {
    if (!out.money[i] && !in.money[i]) continue;
    // Signs are dropped because some statements print withdrawals as negatives: 1.00 and -1.00 in
    // the money out column both give -100.
    net[i] = std::llabs(in.money[i].value_or(0)) - std::llabs(out.money[i].value_or(0));
  }
  return net;
}

bool nonzero(const std::optional<std::int64_t>& v) { return v && *v != 0; }

}  // namespace

std::vector<ColumnProfile> profile_columns(const CsvTable& table) {
  const std::size_t width = table.header.size();
  // A sample of at most 300 rows keeps the work bounded on a long file; kept_share later looks at
  // the rest.
  const std::size_t look = std::min<std::size_t>(table.rows.size(), 300);
  std::vector<ColumnProfile> cols(width);
  for (std::size_t j = 0; j < width; ++j) {
    ColumnProfile& c = cols[j];
    c.index = static_cast<int>(j);
    c.heading = table.header[j];
    for (std::size_t i = 0; i < look; ++i)
      c.cells.push_back(j < table.rows[i].size() ? table.rows[i][j] : "");
    // Must come before the cells are read as amounts, since the mark decides how each of them is
    // understood.
    c.mark = guess_decimal_mark(c.cells);
    int dates = 0, money = 0, decimals = 0;
    std::set<std::string> words;
    for (const auto& cell : c.cells) {
      std::string t = trim(cell);
      Amount a = read_amount(t, c.mark);
      // Pushed for empty and unreadable cells too, ahead of the skip below, so that money[i] stays
      // in step with row i. The balance checks compare columns by that index.
      c.money.push_back(a.status == Amount::kOk ? std::optional<std::int64_t>(a.pence)
                                                : std::nullopt);
      if (t.empty()) continue;
      ++c.filled;
      if (is_dateish(t)) ++dates;
      if (a.status == Amount::kOk) ++money;
      std::size_t p = t.find_last_of(c.mark);
      // Looks for two digits after the last mark, as in "12.50", where the mark is at 2 and 2 + 3
      // fits the length of 5. The length test also keeps both digit reads inside the text.
      if (p != std::string::npos && p + 3 <= t.size() &&
          std::isdigit(static_cast<unsigned char>(t[p + 1])) &&
          std::isdigit(static_cast<unsigned char>(t[p + 2]))) {
        ++decimals;
      }
      std::istringstream in(lower(t));
      for (std::string w; in >> w;) words.insert(w);
    }
    c.distinct_words = words.size();
    // A column with nothing filled keeps its shares at 0, which avoids dividing by zero.
    if (c.filled) {
      c.date_share = static_cast<double>(dates) / c.filled;
      c.money_share = static_cast<double>(money) / c.filled;
      c.decimal_share = static_cast<double>(decimals) / c.filled;
    }
  }
  return cols;
}

std::optional<int> date_column(const std::vector<ColumnProfile>& cols) {
  // The first pass accepts only columns with a telling heading, the second any that reads as
  // dates. Within a pass the leftmost wins.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cols) {
      if (c.date_share >= 0.9 && (pass == 1 || named(c.heading, {"date", "posted", "when"})))
        return c.index;
    }
  }
  return std::nullopt;
}

std::vector<int> money_columns(const std::vector<ColumnProfile>& cols, std::optional<int> date) {
  std::vector<int> out;
  for (const auto& c : cols) {
    if (date && c.index == *date) continue;
    if (c.filled == 0 || c.money_share < 0.95) continue;
    // Whole numbers also read as amounts, so a column of references such as 17 and 18 would pass
    // the share test. It needs printed decimals or a money heading to count.
    if (c.decimal_share >= 0.5 ||
        named(c.heading, {"amount", "balance", "debit", "credit", "paid", "money", "value", "in",
                          "out", "withdrawal", "deposit"})) {
      out.push_back(c.index);
    }
  }
  return out;
}

std::optional<int> named_balance(const std::vector<ColumnProfile>& cols,
                                 const std::vector<int>& money) {
  for (int i : money) {
    if (named(cols[static_cast<std::size_t>(i)].heading, {"balance"})) return i;
  }
  return std::nullopt;
}

std::optional<MoneyGuess> out_and_in(const std::vector<ColumnProfile>& cols,
                                     const std::vector<int>& money, std::optional<int> balance) {
  // Tries pairs from left to right and settles on the first that fits the pattern.
  for (std::size_t x = 0; x < money.size(); ++x) {
    for (std::size_t y = x + 1; y < money.size(); ++y) {
      const ColumnProfile& a = cols[static_cast<std::size_t>(money[x])];
      const ColumnProfile& b = cols[static_cast<std::size_t>(money[y])];
      if ((balance && (a.index == *balance || b.index == *balance))) continue;
      // Each row fills one of the two, never both; a printed 0.00 counts as empty.
      int only_a = 0, only_b = 0, both = 0, rows = static_cast<int>(a.money.size());
      for (std::size_t i = 0; i < a.money.size(); ++i) {
        bool in_a = nonzero(a.money[i]), in_b = nonzero(b.money[i]);
        if (in_a && in_b) ++both;
        if (in_a && !in_b) ++only_a;
        if (in_b && !in_a) ++only_b;
      }
      // Both sides must occur, and together they must cover 90% of the sampled rows: of 10 rows, 9
      // pass (90 against 90) and 8 do not (80 against 90).
      if (both > 0 || only_a == 0 || only_b == 0 || (only_a + only_b) * 10 < rows * 9) continue;
      MoneyGuess g;
      g.debit = a.index;
      g.credit = b.index;
      g.balance = balance;
      const ColumnProfile* bal = balance ? &cols[static_cast<std::size_t>(*balance)] : nullptr;
      if (bal && fits(net_of(a, b), bal->money, 1)) {
        g.confirmed = true;
      } else if (bal && fits(net_of(b, a), bal->money, 1)) {
        // For example, columns A (blank, 1.00, blank, 3.00) and B (2.00, blank, 1.00, blank)
        // beside balances 11, 13, 12, 13 fit only with B as money out, read newest first: 11 - 13
        // = -2, 13 - 12 = 1, 12 - 13 = -1.
        std::swap(g.debit, g.credit);
        g.confirmed = true;
      } else if ((named_in(a.heading) && !named_in(b.heading)) ||
                 (named_out(b.heading) && !named_out(a.heading))) {
        std::swap(g.debit, g.credit);
        g.named = true;
      } else {
        // The left column stays money out. Without a heading to back that, `named` is false and
        // guess_mapping lowers the confidence further.
        g.named = named_out(a.heading) || named_in(b.heading);
      }
      return g;
    }
  }
  return std::nullopt;
}

std::optional<MoneyGuess> signed_amount(const std::vector<ColumnProfile>& cols,
                                        const std::vector<int>& money, std::optional<int> balance) {
  std::vector<int> candidates;
  for (int i : money) {
    const ColumnProfile& c = cols[static_cast<std::size_t>(i)];
    if (balance && i == *balance) continue;
    // Money out and money in columns are each partly empty, so asking for 90% filled keeps one of
    // them from passing as the whole amount.
    if (c.filled * 10 >= static_cast<int>(c.cells.size()) * 9) candidates.push_back(i);
  }
  if (candidates.empty()) return std::nullopt;
  // A column named as the amount first; then the running balance decides.
  std::stable_partition(candidates.begin(), candidates.end(), [&](int i) {
    return named(cols[static_cast<std::size_t>(i)].heading, {"amount", "value", "sum"});
  });
  for (int i : candidates) {
    const ColumnProfile& a = cols[static_cast<std::size_t>(i)];
    for (int j : money) {
      // With a named balance that column alone is tested; without one, every other money column is
      // tried as a possible balance.
      if (j == i || (balance && j != *balance)) continue;
      const ColumnProfile& b = cols[static_cast<std::size_t>(j)];
      for (int sign : {1, -1}) {
        if (fits(a.money, b.money, sign)) {
          MoneyGuess g;
          g.amount = i;
          g.balance = j;
          g.invert = sign < 0;
          g.confirmed = true;
          return g;
        }
      }
    }
  }
  // Nothing added up, so the first candidate is taken unconfirmed, with the named balance if there
  // is one.
  MoneyGuess g;
  g.amount = candidates.front();
  g.balance = balance;
  g.named = named(cols[static_cast<std::size_t>(*g.amount)].heading, {"amount", "value", "sum"});
  int positive = 0, nonzeros = 0;
  for (const auto& v : cols[static_cast<std::size_t>(*g.amount)].money) {
    if (nonzero(v)) {
      ++nonzeros;
      if (*v > 0) ++positive;
    }
  }
  // Four in five nonzero amounts above zero is enough: 4 positives of 5 gives 20 against 20 and
  // inverts. Zeros are left out as they say nothing about direction.
  g.invert = nonzeros > 0 && positive * 5 >= nonzeros * 4;
  return g;
}

std::optional<int> description_column(const std::vector<ColumnProfile>& cols,
                                      const std::vector<int>& words) {
  std::size_t most = 0;
  // Payee columns count towards this maximum, although they are passed over below.
  for (int i : words) most = std::max(most, cols[static_cast<std::size_t>(i)].distinct_words);
  std::optional<int> best;
  std::size_t best_words = 0;
  for (int i : words) {
    const ColumnProfile& c = cols[static_cast<std::size_t>(i)];
    if (named_payee(c.heading) && !named(c.heading, {"description", "details", "narrative"}))
      continue;
    // Drops columns with under half the richest one's words: beside a description with 9 different
    // words, a type column holding only "dd" and "deb" fails, as 2 * 2 is less than 9.
    if (c.distinct_words * 2 < most) continue;
    // On a tie the earlier column stays unless the later one has a fitting heading.
    bool better = c.distinct_words > best_words ||
                  (c.distinct_words == best_words && best &&
                   named(c.heading, {"description", "details", "reference", "memo", "narrative"}));
    if (!best || better) {
      best = i;
      best_words = c.distinct_words;
    }
  }
  return best;
}

std::optional<int> payee_column(const std::vector<ColumnProfile>& cols,
                                const std::vector<int>& words, std::optional<int> description) {
  for (int i : words) {
    if (description && i == *description) continue;
    if (named_payee(cols[static_cast<std::size_t>(i)].heading)) return i;
  }
  return std::nullopt;
}

// Goes through all rows, not just the sample. The date cell is read without a length check, so
// rows must be as wide as the header, which read_csv_table ensures by padding them.
double kept_share(const CsvTable& table, const CsvMapping& m) {
  if (!m.date || table.rows.empty()) return 0;
  auto filled = [](const std::vector<std::string>& row, const std::optional<int>& j) {
    return j && static_cast<std::size_t>(*j) < row.size() &&
           !trim(row[static_cast<std::size_t>(*j)]).empty();
  };
  std::size_t kept = 0;
  for (const auto& row : table.rows) {
    if (!read_date(row[static_cast<std::size_t>(*m.date)], m.date_format)) continue;
    // The cell need only hold text; whether it reads as an amount is not tested here. A row with a
    // date and just a balance counts as kept.
    if (filled(row, m.amount) || filled(row, m.debit) || filled(row, m.credit) ||
        filled(row, m.balance)) {
      ++kept;
    }
  }
  return static_cast<double>(kept) / static_cast<double>(table.rows.size());
}

}  // namespace guess

MappingGuess guess_mapping(const CsvTable& table) {
  using namespace guess;
  std::vector<ColumnProfile> cols = profile_columns(table);
  MappingGuess out;
  CsvMapping& m = out.mapping;
  // Each doubt multiplies this down, so doubts compound: an ambiguous date order and a direction
  // known from headings alone give 0.85 * 0.85, rounded to 0.72 at the end.
  double confidence = 1.0;

  m.date = date_column(cols);
  if (m.date) {
    OrderGuess order = guess_date_order(cols[static_cast<std::size_t>(*m.date)].cells);
    m.date_format = order.order;
    if (order.ambiguous) confidence *= 0.85;
  } else {
    confidence *= 0.2;
  }

  std::vector<int> money = money_columns(cols, m.date);
  std::optional<int> balance = named_balance(cols, money);
  // The pair is tried before the single column; when it is found, `amount` stays empty and
  // `invert` false.
  std::optional<MoneyGuess> chosen = out_and_in(cols, money, balance);
  if (!chosen) chosen = signed_amount(cols, money, balance);
  if (chosen) {
    m.amount = chosen->amount;
    m.debit = chosen->debit;
    m.credit = chosen->credit;
    m.balance = chosen->balance;
    m.invert = chosen->invert;
    // Only the running balance proves the direction; headings come next; a bare guess last.
    if (!chosen->confirmed) confidence *= chosen->named ? 0.85 : 0.6;
  } else {
    m.balance = balance;
    confidence *= 0.2;
  }

  std::vector<int> words;
  for (const auto& c : cols) {
    bool used = false;
    // An unset role compares unequal to any index, so it marks no column as used.
    for (const auto& v : {m.date, m.amount, m.debit, m.credit, m.balance}) used |= v == c.index;
    // Columns that are mostly dates or amounts but missed their role, such as a second date
    // column, are kept out of the words.
    if (!used && c.filled > 0 && c.money_share < 0.5 && c.date_share < 0.5)
      words.push_back(c.index);
  }
  m.description = description_column(cols, words);
  m.payee = payee_column(cols, words, m.description);
  if (!m.description && !m.payee && !words.empty()) confidence *= 0.9;

  // A choice that leaves rows out is not a sure one.
  confidence *= kept_share(table, m);
  out.confidence = std::round(std::clamp(confidence, 0.0, 1.0) * 100) / 100;
  return out;
}

}  // namespace tarvel::import
