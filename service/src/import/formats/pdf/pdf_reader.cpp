/*
 * Rebuilds a bank statement from the words of a PDF and their places on the page, as a PDF holds
 * no table. Poppler supplies the words page by page; they are grouped into lines, and the heading
 * line tells where the money columns stand. Each later line is then taken as a balance, a total, a
 * carried-over description or a transaction, and a figure belongs to the column whose heading is
 * nearest. Headings and the year carry over from page to page. Once the pages are read, the rows
 * are put oldest first and missing balances are worked out from the running balance.
 */
#include "import/formats/pdf/pdf_reader.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "import/formats/text.h"

namespace tarvel::import {

namespace {

// Poppler reports damaged files on the standard error stream; the reader says it instead.
void quiet(const std::string&, void*) {}

// Decides how a figure is used: kOut and kIn set its sign, kAmount keeps the printed sign, and
// kBalance doesn't count as money moved.
enum class Col { kNone, kOut, kIn, kAmount, kBalance };

struct HeaderCol {
  Col kind;
  double x0, x1;
};

// The words of one printed line, from left to right. lines_of makes no empty line, so front() can
// be used on its results.
struct Line {
  std::vector<PageWord> words;
  std::string text() const {
    std::string out;
    for (const auto& w : words) out += (out.empty() ? "" : " ") + w.text;
    return out;
  }
};

std::vector<Line> lines_of(const std::vector<PageWord>& words) {
  std::vector<PageWord> sorted = words;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const PageWord& a, const PageWord& b) { return a.y < b.y; });
  std::vector<Line> lines;
  for (const auto& w : sorted) {
    // Measured against the line's first word, not the latest, so small steps can't chain lines
    // together: with y at 100, 102 and 104, the second joins the first and the third starts a new
    // line.
    if (!lines.empty() && std::fabs(lines.back().words.front().y - w.y) < 3) {
      lines.back().words.push_back(w);
    } else {
      lines.push_back(Line{{w}});
    }
  }
  // Words were added in order of height, so they need sorting by x to read properly.
  for (auto& l : lines) {
    std::stable_sort(l.words.begin(), l.words.end(),
                     [](const PageWord& a, const PageWord& b) { return a.x0 < b.x0; });
  }
  return lines;
}

// The table's column headings, when the line names them.
std::vector<HeaderCol> header_of(const Line& line) {
  std::vector<HeaderCol> cols;
  bool date = false;
  const auto& w = line.words;
  for (std::size_t i = 0; i < w.size(); ++i) {
    std::string a = lower(w[i].text), b = i + 1 < w.size() ? lower(w[i + 1].text) : "";
    if (a == "date") date = true;
    // Records a heading and steps over its words. Otherwise the "in" of "Paid in" would be seen
    // again and give a second column.
    auto add = [&](Col kind, std::size_t words) {
      cols.push_back({kind, w[i].x0, w[i + words - 1].x1});
      i += words - 1;
    };
    if ((a == "paid" || a == "money") && b == "out") {
      add(Col::kOut, 2);
    } else if ((a == "paid" || a == "money") && b == "in") {
      add(Col::kIn, 2);
    } else if (a == "debit" || a == "debits" || a == "withdrawals" || a == "out") {
      add(Col::kOut, 1);
    } else if (a == "credit" || a == "credits" || a == "deposits" || a == "in") {
      add(Col::kIn, 1);
    } else if (a == "amount") {
      add(Col::kAmount, 1);
    } else if (a == "balance") {
      add(Col::kBalance, 1);
    }
  }
  // Both a date heading and a money heading besides the balance are needed, so a line that merely
  // mentions a balance isn't taken for the table's header.
  bool money = std::any_of(cols.begin(), cols.end(),
                           [](const HeaderCol& c) { return c.kind != Col::kBalance; });
  if (!date || !money) cols.clear();
  return cols;
}

// The date and how many words it takes up, so the caller knows where the rest of the line starts.
struct DateHit {
  Date date;
  std::size_t words = 0;
};

// A date at the start of a line: "04/03/2025", "4 Mar 2025", or "4 Mar" in the statement's year.
std::optional<DateHit> leading_date(const Line& line, std::optional<int> year) {
  const auto& w = line.words;
  if (w.empty()) return std::nullopt;
  // The three-word form goes first: with a known year of 2024, "4 Mar 2025" would otherwise match
  // as "4 Mar" and get the wrong year.
  if (w.size() >= 3) {
    if (auto d = read_date(w[0].text + " " + w[1].text + " " + w[2].text, DateOrder::kDMY)) {
      return DateHit{*d, 3};
    }
  }
  if (auto d = read_date(w[0].text, DateOrder::kDMY)) return DateHit{*d, 1};
  if (w.size() >= 2 && year) {
    if (auto d =
            read_date(w[0].text + " " + w[1].text + " " + std::to_string(*year), DateOrder::kDMY)) {
      // Two bare numbers, such as "4 12", are not accepted as a day and month; the second word
      // must not be all digits.
      bool named = !std::all_of(w[1].text.begin(), w[1].text.end(), ::isdigit);
      if (named) return DateHit{*d, 2};
    }
  }
  return std::nullopt;
}

// Only the text is lowered, so the phrases must be given in lower case.
bool contains(const std::string& text, std::initializer_list<const char*> phrases) {
  std::string t = lower(text);
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](const char* p) { return t.find(p) != std::string::npos; });
}

struct Money {
  std::int64_t pence;
  double x0, x1;
};

// The amounts at the end of a line ("12.30", "1,234.56", "12.30 DR") and where the first of
// them begins among the words.
std::vector<Money> trailing_amounts(const Line& line, std::size_t from, std::size_t* first_word) {
  std::vector<Money> out;
  const auto& w = line.words;
  std::size_t i = w.size();
  // Goes from the right and stops at the first word that isn't an amount, or at from, which keeps
  // the date out. For "CARD 1234 12.30 987.70" it takes 987.70 and 12.30, stops at 1234 for want
  // of a point, and sets first_word to 2.
  while (i > from) {
    std::string t = w[i - 1].text;
    double x0 = w[i - 1].x0, x1 = w[i - 1].x1;
    std::size_t take = 1;
    std::string l = lower(t);
    // The mark is joined to the figure on its left, and the two count as one amount that spans
    // both words.
    if ((l == "cr" || l == "dr" || l == "od") && i - 1 > from) {
      t = w[i - 2].text + " " + t;
      x0 = w[i - 2].x0;
      take = 2;
    }
    bool has_mark = t.find('.') != std::string::npos;
    Amount a = read_amount(t);
    if (a.too_large)
      throw ReadError("An amount on the statement (\"" + t +
                      "\") is beyond what Tarvel Budget can hold (ten billion pounds).");
    if (a.status != Amount::kOk || !has_mark) break;
    // Put in front, so the amounts end up in reading order although they are found in reverse.
    out.insert(out.begin(), Money{a.pence, x0, x1});
    i -= take;
  }
  *first_word = i;
  return out;
}

}  // namespace

bool looks_like_pdf(std::string_view bytes) {
  return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

std::vector<std::vector<PageWord>> pdf_words(std::string_view bytes, const PageProgress& progress) {
  // Set before loading, because opening a damaged file can already produce messages.
  poppler::set_debug_error_function(quiet, nullptr);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) throw ReadError("This PDF can't be opened: it may be damaged or not a PDF at all.");
  if (doc->is_locked())
    throw ReadError("This PDF is protected by a password. Save it without one and try again.");
  int pages = doc->pages();
  if (pages <= 0) throw ReadError("This PDF has no pages.");
  if (pages > 500)
    throw ReadError("This PDF has more than 500 pages, more than a bank statement has.");
  std::vector<std::vector<PageWord>> out;
  for (int p = 0; p < pages; ++p) {
    if (progress) progress(p + 1, pages);
    std::unique_ptr<poppler::page> page(doc->create_page(p));
    std::vector<PageWord> words;
    if (page) {
      for (const auto& box : page->text_list()) {
        auto bytes_of = box.text().to_utf8();
        PageWord w;
        w.text = trim(std::string(bytes_of.begin(), bytes_of.end()));
        // Blank words are dropped here, so the line code can count on each word having text.
        if (w.text.empty()) continue;
        auto r = box.bbox();
        w.x0 = r.left();
        w.x1 = r.right();
        // The middle of the box lets words of different heights share a line: boxes from 10 to 20
        // and from 12 to 18 both give 15.
        w.y = (r.top() + r.bottom()) / 2;
        words.push_back(std::move(w));
      }
    }
    // A page that couldn't be made still adds an empty list, so positions in the result match page
    // numbers.
    out.push_back(std::move(words));
  }
  return out;
}

// Works on words alone, without Poppler. The order of the tests on a line matters: headings first,
// then balances, which may stand above the table, and after that the lines that need known
// columns.
Statement read_statement_words(const std::vector<std::vector<PageWord>>& pages) {
  Statement st;
  std::optional<int> year;
  std::vector<HeaderCol> cols;
  bool any_text = false, last_was_row = false;
  double last_row_y = 0;
  for (const auto& page : pages) {
    // Heights start afresh on a new page, so a description can't be continued across the break.
    last_was_row = false;
    std::vector<Line> lines = lines_of(page);
    // A page that prints the table's headings again has only its own lines below them as rows:
    // what stands above (account details, limits, a summary) is not a transaction.
    if (std::any_of(lines.begin(), lines.end(),
                    [](const Line& l) { return !header_of(l).empty(); })) {
      cols.clear();
    }
    for (const Line& line : lines) {
      any_text = true;
      std::string text = line.text();
      auto h = header_of(line);
      if (!h.empty()) {
        cols = h;
        last_was_row = false;
        continue;
      }
      // A full date anywhere (the statement period) gives the year of dates printed without one.
      const auto& lw = line.words;
      // Runs before leading_date so that a year found on this line can already be used. With "1
      // Mar 2025 to 31 Mar 2025" above the table, a row that starts with "4 Mar" gets 2025.
      for (std::size_t k = 0; k < lw.size(); ++k) {
        if (k + 2 < lw.size()) {
          if (auto d = read_date(lw[k].text + " " + lw[k + 1].text + " " + lw[k + 2].text,
                                 DateOrder::kDMY)) {
            year = d->year;
          }
        }
        if (auto d = read_date(lw[k].text, DateOrder::kDMY)) year = d->year;
      }
      auto date = leading_date(line, year);
      std::size_t first_amount = 0;
      auto amounts = trailing_amounts(line, date ? date->words : 0, &first_amount);
      bool opening = contains(text, {"opening balance", "brought forward", "previous balance",
                                     "start balance", "balance b/f"});
      bool closing = contains(text, {"closing balance", "carried forward", "new balance",
                                     "end balance", "balance c/f"});
      if ((opening || closing) && !amounts.empty()) {
        // Only the first opening balance before any row counts; "brought forward" at the top of a
        // later page is passed over.
        if (opening && !st.opening && st.rows.empty()) st.opening = amounts.back().pence;
        if (closing) st.closing = amounts.back().pence;
        last_was_row = false;
        continue;
      }
      if (cols.empty()) continue;
      // The column whose heading stands nearest a figure.
      auto column_of = [&](const Money& m) -> const HeaderCol* {
        const HeaderCol* best = nullptr;
        double best_gap = 1e9;
        for (const auto& c : cols) {
          // Takes the smaller of the distances between centres and between right edges. A heading
          // from 500 to 540 over a figure from 480 to 540 has centres 10 apart but the same right
          // edge, so the gap is 0.
          double gap = std::fabs((c.x0 + c.x1) / 2 - (m.x0 + m.x1) / 2);
          gap = std::min(gap, std::fabs(c.x1 - m.x1));
          if (gap < best_gap) {
            best_gap = gap;
            best = &c;
          }
        }
        return best;
      };
      // Totals of the columns are not a transaction: a line that starts with "Total" and shows
      // no running balance (a payee such as "TOTAL FITNESS" has one).
      const std::string first_word = line.words.empty() ? "" : lower(line.words.front().text);
      if (!date && (first_word == "total" || first_word == "totals") &&
          std::none_of(amounts.begin(), amounts.end(), [&](const Money& m) {
            const HeaderCol* c = column_of(m);
            return c && c->kind == Col::kBalance;
          })) {
        last_was_row = false;
        continue;
      }
      const double y = line.words.front().y;
      if (amounts.empty()) {
        // A description carried onto the next line, right under its row.
        if (last_was_row && !date && !contains(text, {"page "}) && text.size() < 80 &&
            y - last_row_y < 20) {
          auto& d = st.rows.back().description;
          d += (d.empty() ? "" : " ") + text;
        }
        // Only one line is joined to a row; the next line without amounts finds the flag off.
        last_was_row = false;
        continue;
      }
      // A row without a date takes the date of the row before it, so there has to be one.
      if (!date && st.rows.empty()) continue;
      StatementRow row;
      row.date = date ? format_date(date->date) : st.rows.back().date;
      for (std::size_t k = date ? date->words : 0; k < first_amount; ++k) {
        row.description += (row.description.empty() ? "" : " ") + line.words[k].text;
      }
      bool amount_set = false;
      // Figures in the out and in columns are taken by size, whatever sign is printed: 12.30 under
      // "Paid out" gives -1230. Adding them up lets a line with 0.00 in one column and 50.00 in
      // the other come to 5000.
      for (const auto& m : amounts) {
        const HeaderCol* best = column_of(m);
        if (!best) continue;
        switch (best->kind) {
          case Col::kOut:
            row.amount -= std::llabs(m.pence);
            amount_set = true;
            break;
          case Col::kIn:
            row.amount += std::llabs(m.pence);
            amount_set = true;
            break;
          case Col::kAmount:
            row.amount += m.pence;
            amount_set = true;
            break;
          case Col::kBalance:
            row.balance = m.pence;
            break;
          default:
            break;
        }
      }
      // A line with nothing but a balance is not a transaction.
      if (!amount_set) {
        last_was_row = false;
        continue;
      }
      // Several figures may have been added together, so the sum needs its own check.
      if (std::llabs(row.amount) > kMaxStatementPence) {
        throw ReadError(
            "An amount on the statement is beyond what Tarvel Budget can hold (ten billion "
            "pounds).");
      }
      if (st.rows.size() >= kMaxStatementRows) throw ReadError(kTooManyRows);
      st.rows.push_back(std::move(row));
      // A balance carried forward with rows after it was a page's, not the statement's.
      st.closing.reset();
      last_was_row = true;
      last_row_y = y;
    }
  }
  if (!any_text) {
    throw ReadError(
        "This PDF has no text to read: it may be a scanned image. Download the statement from your "
        "bank as a PDF with text, or as CSV.");
  }
  if (st.rows.empty()) {
    throw ReadError(
        "No transactions were found in this PDF. Try the CSV or OFX download from your bank.");
  }
  // Turns a newest-first statement round before the balances below are derived. Reversing also
  // puts the rows of one day in the right order, which a stable sort by date would not do.
  if (st.rows.front().date > st.rows.back().date) std::reverse(st.rows.begin(), st.rows.end());
  // The running balance is the one after the row, so the amount is taken off again: 98770 -
  // (-1230) = 100000.
  if (!st.opening && st.rows.front().balance)
    st.opening = *st.rows.front().balance - st.rows.front().amount;
  // A closing balance printed after the last row has priority over the running one.
  if (!st.closing && st.rows.back().balance) st.closing = st.rows.back().balance;
  st.closing_date = st.rows.back().date;
  return st;
}

Statement read_pdf(std::string_view bytes, const PageProgress& progress) {
  return read_statement_words(pdf_words(bytes, progress));
}

}  // namespace tarvel::import
