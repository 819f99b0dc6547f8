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

// True when one column of the records `width` wide holds a date on most of them (the header
// being one that does not).
bool has_date_column(const std::vector<Record>& records, std::size_t width) {
  std::vector<std::size_t> dates(width, 0);
  std::size_t rows = 0;
  for (const auto& r : records) {
    if (r.cells.size() != width) continue;
    ++rows;
    for (std::size_t j = 0; j < width; ++j) {
      const std::string& c = r.cells[j];
      if (is_dateish(c) || read_date(c, DateOrder::kYMD)) ++dates[j];
    }
  }
  return std::any_of(dates.begin(), dates.end(),
                     [&](std::size_t n) { return rows > 0 && (n + 1) * 10 >= rows * 8; });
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
  // The delimiter that gives the most rows the same number of fields; among equals, the one
  // that leaves a column of dates whole (a decimal comma splits amounts, never dates), then
  // the one with more columns.
  bool best_dated = false;
  for (char d : {',', ';', '\t', '|'}) {
    auto records = split(sample, d, 200, false);
    auto [w, n] = usual_width(records);
    if (w < 2) continue;
    bool dated = has_date_column(records, w);
    if (n > best_score ||
        (n == best_score && (dated > best_dated || (dated == best_dated && w > width)))) {
      best_score = n;
      best_dated = dated;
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
      // Separate columns say the direction themselves: `invert` is for one signed column.
      r.amount = std::llabs(credit.pence) - std::llabs(debit.pence);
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
