/*
 * Turns the text of a QIF file into a Statement in two passes. The first walks the lines and
 * collects each bank, card or cash record as raw text, skipping account blocks and other record
 * types. The second needs all the records at once: it picks one date order and one decimal mark
 * for the whole file, then converts each record and sorts the rows by date. Input that can't be
 * read ends in a ReadError whose message names the line where there is one to point to.
 */
#include "import/formats/qif/qif_reader.h"

#include <algorithm>
#include <chrono>

#include "import/formats/text.h"

namespace tarvel::import {

namespace {

// Fields stay as text here because neither the date order nor the decimal mark is known until
// every record has been collected. The line is that of the last field read, for error messages.
struct RawRecord {
  std::string date, amount, payee, memo, number;
  int line = 0;
};

// Days since 1 January 1970, so that subtracting two gives a span in days across months and years.
long day_number(const Date& d) {
  return std::chrono::sys_days(
             std::chrono::year_month_day(std::chrono::year(d.year),
                                         std::chrono::month(static_cast<unsigned>(d.month)),
                                         std::chrono::day(static_cast<unsigned>(d.day))))
      .time_since_epoch()
      .count();
}

}  // namespace

bool looks_like_qif(std::string_view bytes) {
  std::string head = lower(trim(bytes.substr(0, 200)));
  // trim does not remove a byte order mark, so it is cut here before the header is compared.
  if (head.rfind("\xEF\xBB\xBF", 0) == 0) head = head.substr(3);
  return head.rfind("!type:", 0) == 0 || head.rfind("!account", 0) == 0 ||
         head.rfind("!option", 0) == 0;
}

Statement read_qif(std::string_view bytes) {
  if (looks_binary(bytes)) throw ReadError("This file holds binary data, not a QIF statement.");
  std::string text = to_utf8(bytes);
  std::vector<RawRecord> records;
  RawRecord rec;
  bool any_field = false, bank = false, seen_header = false, in_account = false, in_split = false;
  std::string other_type;
  int line_no = 0;
  std::size_t pos = 0;
  // Closes the current record. Only records under a bank, card or cash header are checked and
  // kept; others are dropped unchecked, so an investment section can't fail for want of an amount.
  // The record is reset either way, so no field leaks into the next one.
  auto end_record = [&] {
    if (any_field && bank) {
      if (rec.date.empty())
        throw ReadError("The record that ends on line " + std::to_string(line_no) +
                        " has no date.");
      if (rec.amount.empty())
        throw ReadError("The record that ends on line " + std::to_string(line_no) +
                        " has no amount.");
      records.push_back(rec);
    }
    rec = RawRecord{};
    any_field = false;
  };
  // When the text ends in a newline, pos equals the size and one more pass sees an empty line,
  // which is skipped.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = trim(std::string_view(text).substr(pos, nl - pos));
    pos = nl + 1;
    ++line_no;
    if (line.empty()) continue;
    if (line.size() > kMaxCellChars)
      throw ReadError("Line " + std::to_string(line_no) + " is too long for a QIF statement.");
    if (!seen_header && line[0] != '!') {
      throw ReadError("This isn't a QIF file: it should start with a line such as !Type:Bank.");
    }
    if (line[0] == '!') {
      seen_header = true;
      std::string l = lower(line);
      if (l == "!account") {
        in_account = true;
      } else if (l.rfind("!type:", 0) == 0) {
        in_account = false;
        std::string type = trim(l.substr(6));
        bank = type == "bank" || type == "ccard" || type == "cash";
        // The first unsupported type is kept in its own spelling, for the message given when no
        // usable record turns up.
        if (!bank && other_type.empty()) other_type = trim(line.substr(6));
      }
      continue;
    }
    // Lines of an account block use the same letter codes as transactions, so they must be skipped
    // until its ^ or the next !Type: line.
    if (in_account) {
      if (line == "^") in_account = false;
      continue;
    }
    char code = line[0];
    std::string value = trim(std::string_view(line).substr(1));
    if (code == '^') {
      end_record();
      in_split = false;
      continue;
    }
    any_field = true;
    rec.line = line_no;
    // From a split's category line on, the lines are the split's own: a date there is not the
    // transaction's.
    if (code == 'S') in_split = true;
    switch (code) {
      case 'D':
        if (!in_split) rec.date = value;
        break;
      case 'T':
      case 'U':
        rec.amount = value;
        break;
      case 'P':
        rec.payee = value;
        break;
      case 'M':
        rec.memo = value;
        break;
      case 'N':
        rec.number = value;
        break;
      default:
        break;  // categories, cleared marks, addresses and splits are the user's own
    }
  }
  // The last record may lack its closing ^.
  if (any_field) end_record();
  if (records.empty()) {
    if (!other_type.empty()) {
      throw ReadError("This QIF file holds " + other_type +
                      " records; only bank and card accounts can be imported.");
    }
    throw ReadError("The QIF file holds no transactions.");
  }
  // Quicken writes "3/ 4'25"; banks write 04/03/2025 or 03/04/2025. The order is the one that
  // reads every date, and of two that do, the one that keeps them closest together.
  std::vector<std::string> dates;
  for (auto& r : records) {
    std::string d;
    for (char c : r.date) {
      if (c == '\'') {
        d += '/';
      } else if (c != ' ') {
        d += c;
      }
    }
    r.date = d;
    dates.push_back(d);
  }
  // Day first is the fallback. If no order reads every date it stays, and the loop that builds the
  // rows throws at the first date it can't read.
  DateOrder order = DateOrder::kDMY;
  long best_span = -1;
  for (DateOrder o : {DateOrder::kDMY, DateOrder::kMDY, DateOrder::kYMD}) {
    long lo = 0, hi = 0;
    bool all = true;
    for (std::size_t k = 0; k < dates.size() && all; ++k) {
      auto d = read_date(dates[k], o);
      if (!d) {
        all = false;
        break;
      }
      long n = day_number(*d);
      if (k == 0 || n < lo) lo = n;
      if (k == 0 || n > hi) hi = n;
    }
    // Only a strictly smaller span replaces the best, so a tie keeps the earlier order. A file
    // with a single date 03/04/2025 has span 0 both ways and is read as 3 April.
    if (all && (best_span < 0 || hi - lo < best_span)) {
      best_span = hi - lo;
      order = o;
    }
  }
  std::vector<std::string> amounts;
  for (const auto& r : records) amounts.push_back(r.amount);
  char mark = guess_decimal_mark(amounts);
  Statement st;
  for (const auto& r : records) {
    const std::string where = "The record on line " + std::to_string(r.line);
    auto d = read_date(r.date, order);
    if (!d)
      throw ReadError(where + " has a date that can't be read: \"" + r.date.substr(0, 40) + "\".");
    Amount a = read_amount(r.amount, mark);
    // This test must come before the status test: read_amount leaves the status invalid for a
    // number that is too large, and the user would get the wrong message.
    if (a.too_large)
      throw ReadError(where +
                      " has an amount beyond what Tarvel Budget can hold (ten billion pounds).");
    if (a.status != Amount::kOk)
      throw ReadError(where + " has an amount that can't be read: \"" + r.amount.substr(0, 40) +
                      "\".");
    StatementRow row;
    row.date = format_date(*d);
    row.amount = a.pence;
    row.payee = r.payee;
    row.description = r.memo;
    if (!r.number.empty() && row.description.empty()) row.description = r.number;
    if (st.rows.size() >= kMaxStatementRows) throw ReadError(kTooManyRows);
    st.rows.push_back(std::move(row));
  }
  // ISO dates sort correctly as text, and the stable sort keeps rows of one day in the file's
  // order.
  std::stable_sort(st.rows.begin(), st.rows.end(),
                   [](const StatementRow& a, const StatementRow& b) { return a.date < b.date; });
  st.closing_date = st.rows.back().date;
  return st;
}

}  // namespace tarvel::import
