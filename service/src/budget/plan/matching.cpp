/*
 * Pairs payments with due dates by filtering on amount, account and date, then scoring what is
 * left by statement words and by closeness in days and amount. match_payments first prepares the
 * usable items with their folded words, amount range and due dates over the whole batch, then
 * walks the payments in date order and takes the best candidate. The `taken` set carries over from
 * one payment to the next, so the order of the walk affects the result.
 */
#include "budget/plan/matching.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace tarvel {

namespace {

using std::chrono::days;

struct Prepared {
  const MatchItem* item;
  std::string words;  // folded
  std::int64_t low;   // the amounts that match, inclusive
  std::int64_t high;
  std::vector<Day> dues;  // in the payments' span
};

using DayKey = std::pair<std::size_t, long>;  // (prepared item, day number)

}  // namespace

std::string fold_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A space is written only after a word character, which drops leading separators and squeezes
  // runs; one trailing space can remain and is popped at the end.
  auto put = [&](bool word_char, char lower) {
    if (word_char) {
      out.push_back(lower);
    } else if (!out.empty() && out.back() != ' ') {
      out.push_back(' ');
    }
  };
  if (ascii) {
    // Nearly every statement line is plain ASCII: no need for Unicode tables.
    for (char c : text) {
      bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      put(alnum, static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
  } else {
    // NFD splits an accented letter into its base and a combining mark, so é becomes e plus a mark
    // that the loop drops. A letter with no decomposition, such as ø, keeps its shape. If ICU
    // reports an error, the text goes on undecomposed.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
      UChar32 c = decomposed.char32At(i);
      i += U16_LENGTH(c);
      if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK) continue;
      if (u_isalnum(c)) {
        kept.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
      } else {
        kept.append(static_cast<UChar32>(' '));
      }
    }
    std::string utf8;
    kept.toUTF8String(utf8);
    for (char c : utf8) put(c != ' ', c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<MatchDecision> match_payments(const std::vector<MatchItem>& items,
                                          std::vector<MatchPayment> payments,
                                          const MatchMemory& memory) {
  std::vector<MatchDecision> out;
  if (payments.empty()) return out;
  // The earliest payment gets first claim on a due date, and front and back then give the span of
  // the batch. Payments on the same day keep the caller's order.
  std::stable_sort(payments.begin(), payments.end(),
                   [](const auto& a, const auto& b) { return day_of(a.date) < day_of(b.date); });
  Day first = day_of(payments.front().date) - days{kMatchWindowDays};
  Day last = day_of(payments.back().date) + days{kMatchWindowDays};

  std::vector<Prepared> prepared;
  for (const auto& item : items) {
    if (!item.active || item.amount == 0) continue;
    std::string words = fold_text(item.match.empty() ? item.name : item.match);
    std::int64_t size = std::llabs(item.amount);
    // The fraction is dropped: -1099 at 10% gives a slack of 109 and so a range of -1208 to -990.
    auto slack = static_cast<std::int64_t>(
        std::floor(static_cast<double>(size) * std::clamp(item.tolerance_pct, 0.0, 50.0) / 100));
    // At most half the amount either way, so the range never reaches the other direction.
    std::int64_t low = item.amount - slack, high = item.amount + slack;
    auto dues = due_dates(item.schedule, first, last);
    if (dues.empty()) continue;
    prepared.push_back({&item, std::move(words), low, high, std::move(dues)});
  }

  // Due dates already paid, as numbers: the loop below asks about them for every candidate.
  std::set<DayKey> taken;
  // Taken dates are keyed by position in `prepared`, so its order must not change after this
  // point. Paid entries are skipped when their item was not prepared or their date can't be read.
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < prepared.size(); ++i) index[prepared[i].item->id] = i;
  for (const auto& [item_id, date] : memory.paid) {
    auto it = index.find(item_id);
    auto d = parse_date(date);
    if (it != index.end() && d) taken.emplace(it->second, day_of(*d).time_since_epoch().count());
  }
  for (const auto& pay : payments) {
    if (pay.amount == 0) continue;
    Day when = day_of(pay.date);
    std::string text;
    bool folded = false;
    struct Candidate {
      std::size_t p;
      Day due;
      bool words;
      double score;
    };
    std::vector<Candidate> found;
    for (std::size_t pi = 0; pi < prepared.size(); ++pi) {
      const Prepared& p = prepared[pi];
      if (pay.amount < p.low || pay.amount > p.high) continue;
      if (p.item->account_id && *p.item->account_id != pay.account_id) continue;
      if (!memory.refused.empty() && memory.refused.count({pay.id, p.item->id})) continue;
      // The nearest unpaid due date within the window.
      std::optional<Day> best;
      auto it = std::lower_bound(p.dues.begin(), p.dues.end(), when - days{kMatchWindowDays});
      for (; it != p.dues.end() && *it <= when + days{kMatchWindowDays}; ++it) {
        if (taken.count({pi, it->time_since_epoch().count()})) continue;
        // The comparison is strict and the dates ascend, so of two equally near dates the earlier
        // one wins.
        if (!best || std::llabs((*it - when).count()) < std::llabs((*best - when).count())) {
          best = *it;
        }
      }
      if (!best) continue;
      // Folding waits until some item has passed the amount, account and date checks, and the
      // result then serves the remaining items.
      if (!folded) {
        text = fold_text(pay.text);
        folded = true;
      }
      // An empty string is found in every text, so an item whose words fold to nothing must not
      // count as named.
      bool words = !p.words.empty() && text.find(p.words) != std::string::npos;
      double apart = static_cast<double>(std::llabs((*best - when).count())) / kMatchWindowDays;
      // Items of 0 are never prepared, so the division is safe.
      double off = static_cast<double>(std::llabs(pay.amount - p.item->amount)) /
                   static_cast<double>(std::llabs(p.item->amount));
      // Named, with the exact amount and three days off, scores 0.9 + 0.08 * 0.4 = 0.932. A named
      // candidate gets at least 0.8 and an unnamed one at most 0.63, so words outweigh date and
      // amount together.
      double score = (words ? 0.9 : 0.55) + 0.08 * (1 - apart) - 0.2 * std::min(off, 0.5);
      found.push_back({pi, *best, words, score});
    }
    if (found.empty()) continue;
    auto best = std::max_element(found.begin(), found.end(),
                                 [](const auto& a, const auto& b) { return a.score < b.score; });
    // The number of named candidates decides what follows: with one, the confidence settles it;
    // with several, the best stays unsure; with none, only a sole candidate of the exact amount is
    // kept, also unsure.
    std::size_t with_words = static_cast<std::size_t>(
        std::count_if(found.begin(), found.end(), [](const auto& c) { return c.words; }));
    const MatchItem& item = *prepared[best->p].item;
    MatchDecision d{pay.id,
                    item.id,
                    date_of(best->due),
                    std::round(std::clamp(best->score, 0.0, 0.99) * 100) / 100,
                    false,
                    ""};
    if (best->words && with_words == 1) {
      d.sure = d.confidence >= kSureMatch;
      if (!d.sure) d.reason = "The statement names it, but the date or amount is a little off.";
    } else if (best->words) {
      // Several items' words fit: the best guess waits for the user.
      d.confidence = std::min(d.confidence, 0.7);
      d.reason = "More than one planned item fits this payment.";
    } else if (found.size() == 1 && pay.amount == item.amount) {
      d.reason = "The amount and date fit, but the statement doesn't name it.";
    } else {
      continue;  // nothing names it and the amount alone is no guide
    }
    // An unsure match claims its due date too, so later payments are not offered it. A payment
    // skipped above claims nothing.
    taken.emplace(best->p, best->due.time_since_epoch().count());
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace tarvel
