/*
 * Tests a statement's rows against its printed balances, first row by row, then from opening to
 * closing. The first disagreement ends the check with a sentence naming the row to look from. With
 * nothing to compare, ok stays true and checked stays false.
 */
#include "import/checks.h"

#include "import/formats/text.h"

namespace tarvel::import {

namespace {

std::string row_name(const Statement& st, std::size_t i) {
  const auto& r = st.rows[i];
  std::string what = r.payee.empty() ? r.description : r.payee;
  if (what.size() > 40) what = what.substr(0, 40) + "…";
  return "row " + std::to_string(i + 1) + " (" + short_date(r.date) +
         (what.empty() ? "" : ", " + what) + ")";
}

// The sign describes the subject of the sentence: 200 reads as 2.00 more, -100 as 1.00 less. The
// closing check talks about the rows, not the statement, so it passes -gap.
std::string gap_words(std::int64_t gap) {
  return pounds(gap < 0 ? -gap : gap) + (gap > 0 ? " more" : " less");
}

}  // namespace

CheckResult check_statement(const Statement& st) {
  CheckResult out;
  // Running balances: each one is the one before it plus the row's amount.
  std::optional<std::int64_t> running = st.opening;
  for (std::size_t i = 0; i < st.rows.size(); ++i) {
    const auto& r = st.rows[i];
    if (running) *running += r.amount;
    if (!r.balance) continue;
    out.checked = true;
    if (running && *running != *r.balance) {
      std::int64_t gap = *r.balance - *running;
      out.ok = false;
      out.message = "From " + row_name(st, i) + " on, the statement's running balance is " +
                    gap_words(gap) + " than its rows add up to.";
      return out;
    }
    // With no opening balance, the first printed one starts the chain: after 9500, a row of -500
    // must show 9000.
    running = r.balance;
  }
  // This also covers rows after the last running balance, and statements that print none.
  if (st.opening && st.closing) {
    out.checked = true;
    std::int64_t sum = *st.opening;
    for (const auto& r : st.rows) sum += r.amount;
    if (sum != *st.closing) {
      std::int64_t gap = *st.closing - sum;
      out.ok = false;
      out.message = "From " + row_name(st, 0) + " on, the rows add up to " + gap_words(-gap) +
                    " than the statement's closing balance of " + pounds(*st.closing) + ".";
      return out;
    }
  }
  if (!out.checked) {
    out.message = "The statement shows no balances to check the rows against.";
  } else {
    out.message = "The rows add up to the statement's balances.";
  }
  return out;
}

}  // namespace tarvel::import
