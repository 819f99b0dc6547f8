/*
 * Folds rule text and transaction text into one comparable form and picks the rule that wins for a
 * transaction. A RuleSet sorts its rules once, folds their words into a list parallel to the
 * sorted rules, and builds a shared matcher from those words and the rules' tests. Matching folds
 * the payee and description the same way, then walks the indexes the matcher gives back and checks
 * category, amount and account. Those indexes point into the sorted rules, so sorting has to come
 * before folding, and the order must not change afterwards.
 */
#include "ai/rules/rules.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>

#include "ai/model/clean.h"
#include "ai/rules/rule_matcher.h"

namespace tarvel::ai {

namespace {

bool ascii_only(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Most bank text is ASCII: fold it without ICU.
std::string fold_ascii(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool space = false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isspace(c)) {
      space = true;
      continue;
    }
    // A run of spaces is only remembered, then written as one space before the next visible
    // character, so "  A  b " gives "a b" with nothing at either end.
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

std::size_t length_of(const std::string& folded) {
  // Characters, not bytes, so accents don't make words count longer.
  return static_cast<std::size_t>(
      std::count_if(folded.begin(), folded.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

}  // namespace

bool is_rule_op(std::string_view op) {
  return op == "contains" || op == "starts" || op == "equals";
}

bool is_rule_direction(std::string_view d) { return d == "any" || d == "out" || d == "in"; }

std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>> direction_bounds(
    std::string_view direction) {
  // Zero is neither out nor in, as the bounds stop at -1 and start at 1. An unknown direction gets
  // no bounds, the same as "any".
  if (direction == "out") return {std::nullopt, -1};
  if (direction == "in") return {1, std::nullopt};
  return {std::nullopt, std::nullopt};
}

std::string fold_text(std::string_view text) {
  if (ascii_only(text)) return fold_ascii(text);
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(err);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  // Full case folding also turns "ß" into "ss", which lowercasing would not.
  u.foldCase();
  icu::UnicodeString decomposed = U_SUCCESS(err) ? nfd->normalize(u, err) : u;
  // If ICU fails, the text keeps its accents but is still case-folded.
  if (U_FAILURE(err)) decomposed = u;
  icu::UnicodeString out;
  bool space = false;
  for (std::int32_t i = 0; i < decomposed.length();) {
    const UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;  // the accent of a decomposed letter
    if (u_isUWhiteSpace(c)) {
      space = true;
      continue;
    }
    if (space && !out.isEmpty()) out.append(static_cast<UChar>(' '));
    space = false;
    out.append(c);
  }
  std::string result;
  out.toUTF8String(result);
  return result;
}

void order_rules(std::vector<Rule>& rules) {
  std::vector<std::size_t> order(rules.size());
  std::vector<std::size_t> lengths(rules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    order[i] = i;
    lengths[i] = length_of(fold_text(rules[i].text));
  }
  // Sorting indexes rather than rules keeps `lengths` valid throughout and folds each text once
  // instead of at every comparison. Rules equal on all three tests keep their given order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool la = rules[a].source == "learned", lb = rules[b].source == "learned";
    // When just one of the two is learned, `a` goes first exactly if `b` is the learned one.
    if (la != lb) return lb;
    if (lengths[a] != lengths[b]) return lengths[a] > lengths[b];
    return rules[a].created_at < rules[b].created_at;
  });
  std::vector<Rule> sorted;
  sorted.reserve(rules.size());
  for (std::size_t i : order) sorted.push_back(std::move(rules[i]));
  rules = std::move(sorted);
}

RuleSet::RuleSet(std::vector<Rule> rules) : rules_(std::move(rules)) {
  order_rules(rules_);
  std::vector<std::string> ops;
  ops.reserve(rules_.size());
  for (const auto& r : rules_) {
    folded_.push_back(fold_text(r.text));
    ops.push_back(r.op);
  }
  matcher_ = shared_rule_matcher(folded_, ops);
}

// The pointer leads into this set's own rules, so it lasts no longer than the set; winning_rule
// returns a copy because its set is local.
const Rule* RuleSet::match(const RuleTx& tx) const {
  // "is exactly" means the whole payee or description, so the matcher gets no shortened keys.
  const FoldedTexts texts{fold_text(tx.payee), fold_text(tx.description), {}, {}};
  // The rules whose words fit, in the order rules are tried; the first that also fits the
  // transaction's amount and account, and has a category, wins.
  for (std::size_t i : matcher_->fitting(texts)) {
    const Rule& r = rules_[i];
    if (!r.category_id) continue;
    if (r.amount_min && tx.amount < *r.amount_min) continue;
    if (r.amount_max && tx.amount > *r.amount_max) continue;
    if (r.account_id && *r.account_id != tx.account_id) continue;
    return &r;
  }
  return nullptr;
}

std::optional<Rule> winning_rule(const RuleTx& tx, std::vector<Rule> rules) {
  const RuleSet set(std::move(rules));
  const Rule* r = set.match(tx);
  if (r == nullptr) return std::nullopt;
  return *r;
}

}  // namespace tarvel::ai
