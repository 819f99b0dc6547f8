#include "import/formats/csv/csv_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace tarvel::import {

namespace {

// No bank statement has more columns than this; a file with many more is refused as it is
// read, since every empty cell still costs memory.
constexpr std::size_t kMaxColumns = 200;

struct Record {
  std::vector<std::string> cells;
  std::size_t number = 0;  // 1-based position of the record in the file
};

// Splits text into records. A quote opens a quoted field only at a field's start; inside one,
// "" is a quote and line breaks belong to the field. `strict` throws on an unclosed quote and
// on an overlong cell; otherwise those simply end the reading (for guessing the delimiter).
std::vector<Record> split(std::string_view text, char delim, std::size_t max_records, bool strict) {
  std::vector<Record> out;
  Record rec;
  std::string field;
  bool in_quotes = false, at_field_start = true, any = false;
  std::size_t number = 1, quote_started = 0;
  auto end_field = [&] {
    rec.cells.push_back(std::move(field));
    field.clear();
    at_field_start = true;
  };
  auto end_record = [&] {
    end_field();
    rec.number = number;
    out.push_back(std::move(rec));
    rec = Record{};
    any = false;
  };
  for (std::size_t i = 0; i < text.size() && out.size() < max_records; ++i) {
    char c = text[i];
    if (rec.cells.size() >= kMaxColumns) {
      if (!strict) return out;
      throw ReadError("Row " + std::to_string(number) + " has more than " +
                      std::to_string(kMaxColumns) +
                      " columns, which no bank statement has. Is this the right file?");
    }
    if (field.size() > kMaxCellChars) {
      if (!strict) return out;
      throw ReadError("Row " + std::to_string(number) + " has a field of more than " +
                      std::to_string(kMaxCellChars) +
                      " characters, which no bank statement has. Is this the right file?");
    }
    if (in_quotes) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"' && at_field_start) {
      in_quotes = true;
      at_field_start = false;
      any = true;
      quote_started = number;
    } else if (c == delim) {
      end_field();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      if (any || !field.empty()) {
        end_record();
      }
      // Rows are counted as a spreadsheet shows them: line breaks inside quotes don't count.
      ++number;
    } else {
      field += c;
      at_field_start = false;
      any = true;
    }
  }
  if (in_quotes && strict && out.size() < max_records) {
    throw ReadError("Row " + std::to_string(quote_started) +
                    " opens a quoted field that never closes: the file may be cut short.");
  }
  if ((any || !field.empty()) && out.size() < max_records) end_record();
  return out;
}

bool blank(const std::vector<std::string>& cells) {
  return std::all_of(cells.begin(), cells.end(),
                     [](const std::string& c) { return trim(c).empty(); });
}

// The most common number of cells among records with at least two, and how many have it.
std::pair<std::size_t, std::size_t> usual_width(const std::vector<Record>& records) {
  std::map<std::size_t, std::size_t> counts;
  for (const auto& r : records) {
    if (r.cells.size() >= 2 && !blank(r.cells)) ++counts[r.cells.size()];
  }
  std::pair<std::size_t, std::size_t> best{0, 0};
  for (const auto& [width, n] : counts) {
    if (n >= best.second) best = {width, n};
  }
  return best;
}

bool has_letters(const std::string& s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}

bool is_dateish(const std::string& cell) {
  return read_date(cell, DateOrder::kDMY) || read_date(cell, DateOrder::kMDY);
}

}  // namespace

CsvTable read_csv_table(std::string_view bytes) {
  if (looks_binary(bytes)) {
    throw ReadError(
        "This file holds binary data, not the text of a CSV statement. Is it the right file?");
  }
  std::string text = to_utf8(bytes);
  CsvTable table;
  std::size_t best_score = 0, width = 0;
  std::string_view sample = std::string_view(text).substr(0, 64 * 1024);
  for (char d : {',', ';', '\t', '|'}) {
    auto records = split(sample, d, 200, false);
    auto [w, n] = usual_width(records);
    if (w >= 2 && n > best_score) {
      best_score = n;
      width = w;
      table.delimiter = d;
    }
  }
  if (width < 2) {
    throw ReadError("This file has no columns that a statement would have. Is it a CSV statement?");
  }
  auto records = split(text, table.delimiter, SIZE_MAX, true);
  // The header is the first record as wide as the table; anything before it is a preamble
  // (account number, statement period) that banks put above the columns.
  std::size_t h = records.size();
  for (std::size_t i = 0; i < records.size() && i < 50; ++i) {
    if (records[i].cells.size() == width && !blank(records[i].cells)) {
      h = i;
      break;
    }
  }
  if (h == records.size()) {
    throw ReadError("This file has no columns that a statement would have. Is it a CSV statement?");
  }
  const auto& first = records[h].cells;
  int dates = 0, amounts = 0, words = 0;
  for (const auto& c : first) {
    if (is_dateish(c)) ++dates;
    if (read_amount(c).status == Amount::kOk) ++amounts;
    if (has_letters(c)) ++words;
  }
  table.has_header = dates == 0 && amounts * 2 < static_cast<int>(first.size()) && words > 0;
  std::size_t start = h;
  if (table.has_header) {
    for (const auto& c : first) table.header.push_back(trim(c));
    start = h + 1;
  } else {
    table.header.assign(width, "");
  }
  for (std::size_t i = start; i < records.size(); ++i) {
    if (blank(records[i].cells)) continue;
    if (table.rows.size() >= kMaxStatementRows) throw ReadError(kTooManyRows);
    table.row_numbers.push_back(records[i].number);
    auto cells = std::move(records[i].cells);
    cells.resize(std::max(cells.size(), width));
    table.rows.push_back(std::move(cells));
  }
  if (table.rows.empty()) {
    throw ReadError(table.has_header
                        ? "The file has column headings but no transactions under them."
                        : "The file holds no transactions.");
  }
  return table;
}

namespace {

bool name_has(const std::string& heading, std::initializer_list<const char*> words) {
  std::string h = lower(heading);
  return std::any_of(words.begin(), words.end(),
                     [&](const char* w) { return h.find(w) != std::string::npos; });
}

struct Column {
  int index = 0;
  std::vector<std::string> cells;  // first rows
  int filled = 0;
  double date_share = 0, money_share = 0, decimal_share = 0;
  char mark = '.';
  std::vector<std::optional<std::int64_t>> money;
};

// Share of rows (from the second) where the balance moves by the amount; `sign` 1 for money
// out negative, -1 for money out positive; `newest_first` for statements listed backwards.
double balance_fit(const std::vector<std::optional<std::int64_t>>& amount,
                   const std::vector<std::optional<std::int64_t>>& balance, int sign,
                   bool newest_first) {
  int tried = 0, fit = 0;
  for (std::size_t i = 1; i < amount.size(); ++i) {
    std::size_t now = newest_first ? i - 1 : i, before = newest_first ? i : i - 1;
    if (!amount[now] || !balance[now] || !balance[before]) continue;
    ++tried;
    if (*balance[now] - *balance[before] == sign * *amount[now]) ++fit;
  }
  return tried >= 2 ? static_cast<double>(fit) / tried : 0;
}

}  // namespace

MappingGuess guess_mapping(const CsvTable& table) {
  const std::size_t width = table.header.size();
  const std::size_t look = std::min<std::size_t>(table.rows.size(), 300);
  std::vector<Column> cols(width);
  for (std::size_t j = 0; j < width; ++j) {
    Column& c = cols[j];
    c.index = static_cast<int>(j);
    for (std::size_t i = 0; i < look; ++i)
      c.cells.push_back(j < table.rows[i].size() ? table.rows[i][j] : "");
    c.mark = guess_decimal_mark(c.cells);
    int dates = 0, money = 0, decimals = 0;
    for (const auto& cell : c.cells) {
      std::string t = trim(cell);
      Amount a = read_amount(t, c.mark);
      c.money.push_back(a.status == Amount::kOk ? std::optional<std::int64_t>(a.pence)
                                                : std::nullopt);
      if (t.empty()) continue;
      ++c.filled;
      if (is_dateish(t) || read_date(t, DateOrder::kYMD)) ++dates;
      if (a.status == Amount::kOk) ++money;
      std::size_t p = t.find_last_of(c.mark);
      if (p != std::string::npos && p + 3 <= t.size() &&
          std::isdigit(static_cast<unsigned char>(t[p + 1])) &&
          std::isdigit(static_cast<unsigned char>(t[p + 2]))) {
        ++decimals;
      }
    }
    if (c.filled) {
      c.date_share = static_cast<double>(dates) / c.filled;
      c.money_share = static_cast<double>(money) / c.filled;
      c.decimal_share = static_cast<double>(decimals) / c.filled;
    }
  }
  MappingGuess guess;
  CsvMapping& m = guess.mapping;
  double confidence = 1.0;
  const auto& head = table.header;

  // Dates: a column whose cells read as dates, the one named so first.
  for (int pass = 0; pass < 2 && !m.date; ++pass) {
    for (const auto& c : cols) {
      if (c.date_share >= 0.9 &&
          (pass == 1 || name_has(head[c.index], {"date", "posted", "when"}))) {
        m.date = c.index;
        break;
      }
    }
  }
  if (m.date) {
    OrderGuess order = guess_date_order(cols[*m.date].cells);
    m.date_format = order.order;
    if (order.ambiguous) confidence *= 0.85;
  } else {
    confidence *= 0.2;
  }

  auto is_money = [&](const Column& c) {
    if (m.date && c.index == *m.date) return false;
    if (c.filled == 0 || c.money_share < 0.95) return false;
    return c.decimal_share >= 0.5 ||
           name_has(head[c.index], {"amount", "balance", "debit", "credit", "paid", "money",
                                    "value", "in", "out"});
  };
  std::vector<const Column*> money;
  for (const auto& c : cols) {
    if (is_money(c)) money.push_back(&c);
  }

  // Running balances that add up settle the amount and balance columns and the sign.
  bool settled = false;
  for (const Column* a : money) {
    for (const Column* b : money) {
      if (a == b || settled) continue;
      for (int sign : {1, -1}) {
        for (bool newest : {false, true}) {
          if (!settled && balance_fit(a->money, b->money, sign, newest) >= 0.8) {
            m.amount = a->index;
            m.balance = b->index;
            m.invert = sign < 0;
            settled = true;
          }
        }
      }
    }
  }
  if (!settled) {
    // Money out and money in columns: each row fills one of them.
    for (const Column* d : money) {
      for (const Column* cr : money) {
        if (d == cr || settled) continue;
        for (const Column* b : money) {
          if (b == d || b == cr || settled) continue;
          std::vector<std::optional<std::int64_t>> net(d->money.size());
          for (std::size_t i = 0; i < net.size(); ++i) {
            if (!d->money[i] && !cr->money[i]) continue;
            net[i] = std::llabs(cr->money[i].value_or(0)) - std::llabs(d->money[i].value_or(0));
          }
          for (bool newest : {false, true}) {
            if (!settled && balance_fit(net, b->money, 1, newest) >= 0.8) {
              m.debit = d->index;
              m.credit = cr->index;
              m.balance = b->index;
              settled = true;
            }
          }
        }
      }
    }
  }
  if (!settled) {
    for (const Column* c : money) {
      const std::string& h = head[c->index];
      if (!m.balance && name_has(h, {"balance"})) {
        m.balance = c->index;
      } else if (!m.debit &&
                 name_has(h, {"debit", "paid out", "money out", "withdrawal", "spent", "out"})) {
        m.debit = c->index;
      } else if (!m.credit &&
                 name_has(h, {"credit", "paid in", "money in", "deposit", "received", "in"})) {
        m.credit = c->index;
      } else if (!m.amount && name_has(h, {"amount", "value", "sum"})) {
        m.amount = c->index;
      }
    }
    if (m.debit && m.credit) {
      m.amount.reset();
      confidence *= 0.85;
    } else {
      if (m.debit || m.credit) {
        // One of the pair alone is not enough; take it as the signed amount.
        if (!m.amount) m.amount = m.debit ? m.debit : m.credit;
        m.debit.reset();
        m.credit.reset();
      }
      if (!m.amount) {
        for (const Column* c : money) {
          if (!m.balance || c->index != *m.balance) {
            m.amount = c->index;
            break;
          }
        }
        confidence *= m.amount ? 0.6 : 0.2;
      } else {
        confidence *= 0.85;
      }
    }
    // Card exports show spending as positive: nearly all amounts above zero.
    if (m.amount) {
      int positive = 0, nonzero = 0;
      for (const auto& v : cols[*m.amount].money) {
        if (v && *v != 0) {
          ++nonzero;
          if (*v > 0) ++positive;
        }
      }
      if (nonzero > 0 && positive * 5 >= nonzero * 4) {
        m.invert = true;
        confidence *= 0.8;
      }
    }
  }

  // Words: the payee and the description.
  std::vector<const Column*> words;
  auto used = [&](int i) {
    for (const auto& v : {m.date, m.amount, m.debit, m.credit, m.balance}) {
      if (v && *v == i) return true;
    }
    return false;
  };
  for (const auto& c : cols) {
    if (!used(c.index) && c.filled > 0 && c.money_share < 0.5 && c.date_share < 0.5)
      words.push_back(&c);
  }
  for (const Column* c : words) {
    const std::string& h = head[c->index];
    if (!m.payee && name_has(h, {"payee", "name", "merchant", "counterparty", "party",
                                 "beneficiary", "to/from"})) {
      m.payee = c->index;
    } else if (!m.description && name_has(h, {"description", "details", "reference", "memo",
                                              "narrative", "particulars", "transaction"})) {
      m.description = c->index;
    }
  }
  if (!m.payee && !m.description) {
    // The column with the most different texts.
    const Column* best = nullptr;
    std::size_t best_distinct = 0;
    for (const Column* c : words) {
      std::set<std::string> distinct(c->cells.begin(), c->cells.end());
      if (distinct.size() > best_distinct) {
        best_distinct = distinct.size();
        best = c;
      }
    }
    if (best) m.description = best->index;
    confidence *= 0.9;
  }
  guess.confidence = std::round(std::clamp(confidence, 0.0, 1.0) * 100) / 100;
  return guess;
}

Statement read_csv_statement(const CsvTable& table, const CsvMapping& m) {
  const int width = static_cast<int>(table.header.size());
  for (const auto& v : {m.date, m.payee, m.description, m.amount, m.debit, m.credit, m.balance}) {
    if (v && (*v < 0 || *v >= width)) {
      throw ReadError("Column " + std::to_string(*v + 1) + " isn't in the file.");
    }
  }
  if (!m.date) throw ReadError("Choose the column that holds the dates.");
  if (!m.amount && !(m.debit || m.credit)) {
    throw ReadError("Choose the column with the amounts, or the money out and money in columns.");
  }
  auto column = [&](int j) {
    std::vector<std::string> cells;
    for (const auto& r : table.rows) cells.push_back(r[static_cast<std::size_t>(j)]);
    return cells;
  };
  auto mark_of = [&](const std::optional<int>& j) {
    return j ? guess_decimal_mark(column(*j)) : '.';
  };
  const char amount_mark = mark_of(m.amount), debit_mark = mark_of(m.debit),
             credit_mark = mark_of(m.credit), balance_mark = mark_of(m.balance);
  const char* order_words = m.date_format == DateOrder::kMDY   ? "month/day/year"
                            : m.date_format == DateOrder::kYMD ? "year-month-day"
                                                               : "day/month/year";
  Statement st;
  auto cell = [](const std::vector<std::string>& row, const std::optional<int>& j) {
    return j ? trim(row[static_cast<std::size_t>(*j)]) : std::string();
  };
  auto quoted = [](const std::string& text) {
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "…" : text) + "\"";
  };
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const auto& row = table.rows[i];
    const std::string where = "Row " + std::to_string(table.row_numbers[i]);
    auto money_of = [&](const std::optional<int>& j, char mark, const char* what) {
      Amount a = read_amount(cell(row, j), mark);
      if (a.too_large) {
        throw ReadError(where + ": " + what +
                        " is more than Tarvel Budget can hold (ten billion pounds).");
      }
      if (a.status == Amount::kInvalid) {
        throw ReadError(where + ": " + quoted(cell(row, j)) + " isn't an amount.");
      }
      return a;
    };
    std::string date_text = cell(row, m.date);
    Amount amount = money_of(m.amount, amount_mark, "the amount");
    Amount debit = money_of(m.debit, debit_mark, "the amount");
    Amount credit = money_of(m.credit, credit_mark, "the amount");
    Amount balance = money_of(m.balance, balance_mark, "the balance");
    bool no_money = amount.status == Amount::kEmpty && debit.status == Amount::kEmpty &&
                    credit.status == Amount::kEmpty;
    if (date_text.empty() && no_money) continue;  // a blank or a footer line
    auto date = read_date(date_text, m.date_format);
    if (!date)
      throw ReadError(where + ": " + quoted(date_text) + " isn't a date in the " + order_words +
                      " form.");
    if (no_money) {
      // A line with only a balance ("balance brought forward") opens the statement.
      if (balance.status == Amount::kOk && st.rows.empty()) {
        st.opening = balance.pence;
        continue;
      }
      if (balance.status == Amount::kOk) continue;
      throw ReadError(where + " has no amount.");
    }
    StatementRow r;
    r.date = format_date(*date);
    r.payee = cell(row, m.payee);
    r.description = cell(row, m.description);
    if (m.amount && amount.status == Amount::kOk) {
      r.amount = m.invert ? -amount.pence : amount.pence;
    } else {
      r.amount = std::llabs(credit.pence) - std::llabs(debit.pence);
      if (m.invert) r.amount = -r.amount;
    }
    if (balance.status == Amount::kOk) r.balance = balance.pence;
    st.rows.push_back(std::move(r));
  }
  if (st.rows.empty()) throw ReadError("The file holds no transactions.");
  if (st.rows.front().date > st.rows.back().date) std::reverse(st.rows.begin(), st.rows.end());
  const auto& first = st.rows.front();
  const auto& last = st.rows.back();
  if (!st.opening && first.balance) st.opening = *first.balance - first.amount;
  if (last.balance) st.closing = last.balance;
  st.closing_date = last.date;
  return st;
}

std::string header_key(const CsvTable& table) {
  if (!table.has_header) return "";
  std::string key(1, table.delimiter);
  for (const auto& h : table.header) {
    // Appended piece by piece: GCC 12 at -O3 misreads `"..." + std::string&&` as an
    // overlapping copy (-Werror=restrict).
    key += '\x1f';
    key += lower(trim(h));
  }
  return key;
}

}  // namespace tarvel::import
