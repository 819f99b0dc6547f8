#include "ai/model/clean.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace tarvel::ai {

namespace {

bool all_digits(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

template <std::size_t N>
bool one_of(std::string_view t, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), t) != std::end(words);
}

// Words banks add around the merchant's name: payment kinds, card schemes, legal forms and web
// addresses. None of them says who was paid.
constexpr std::string_view kNoise[] = {
    "CARD",        "PAYMENT", "PAYMENTS", "TO",         "FROM",     "ON",       "AT",
    "DD",          "SO",      "FPI",      "FPO",        "BGC",      "BACS",     "POS",
    "CPT",         "DEB",     "DEBIT",    "DIRECT",     "STANDING", "ORDER",    "FASTER",
    "CONTACTLESS", "VIS",     "VISA",     "MASTERCARD", "GIRO",     "TFR",      "REF",
    "REFERENCE",   "GBP",     "WWW",      "COM",        "CO",       "UK",       "GB",
    "LTD",         "LIMITED", "PLC",      "THE",        "VIA",      "PURCHASE", "CREDIT",
    "RECEIVED",    "SENT",    "ONLINE",   "BILL",       "INTERNET", "BANKING",  "TRANSACTION",
    "NET",         "DATE",    "CD",       "OF",         "AND",      "A",        "FOR",
    "IN"};

// Payment processors in front of the merchant's name ("PAYPAL *NETFLIX", "SQ *JOES CAFE"):
// dropped when the merchant's own words follow.
constexpr std::string_view kProcessors[] = {"PAYPAL", "SQ",  "SUMUP", "IZ", "ZETTLE",
                                            "SP",     "SMP", "CRV",   "PP"};

constexpr std::string_view kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Splits into upper-case words of letters, digits and "&"; apostrophes, hyphens and dots
// between letters join ("SAINSBURY'S", "CO-OP", "M&S").
std::vector<std::string> raw_words(std::string_view text) {
  std::vector<std::string> words;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) words.push_back(std::move(cur));
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c) || c == '&' || c >= 0x80) {
      cur.push_back(static_cast<char>(std::toupper(c)));
    } else if ((c == '\'' || c == '-') && !cur.empty() && i + 1 < text.size() &&
               std::isalpha(static_cast<unsigned char>(text[i + 1])) &&
               std::isalpha(static_cast<unsigned char>(cur.back()))) {
      // joined: nothing to add
    } else {
      flush();
    }
  }
  flush();
  return words;
}

bool looks_like_reference(std::string_view t) {
  if (all_digits(t)) return true;
  // Card numbers, dates ("12MAR24"), store numbers and references mix several digits into
  // words; names have one at most ("O2", "JET2", "C2C").
  const auto digits =
      std::count_if(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  return digits >= 2 || (digits == 1 && t.size() >= 7);
}

}  // namespace

std::vector<std::string> clean_tokens(std::string_view text) {
  const auto words = raw_words(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "&" || looks_like_reference(w) || one_of(w, kNoise)) continue;
    // "APPLE PAY" and "GOOGLE PAY" name the wallet, not the merchant.
    if ((w == "APPLE" || w == "GOOGLE") && i + 1 < words.size() && words[i + 1] == "PAY") {
      ++i;
      continue;
    }
    if (one_of(w, kMonths)) {
      const bool by_number =
          (i > 0 && all_digits(words[i - 1])) || (i + 1 < words.size() && all_digits(words[i + 1]));
      if (by_number) continue;
    }
    out.push_back(w);
  }
  // Processors go when the merchant's own words are left.
  if (out.size() > 1) {
    std::vector<std::string> kept;
    for (auto& w : out) {
      if (!one_of(w, kProcessors)) kept.push_back(std::move(w));
    }
    if (!kept.empty()) out = std::move(kept);
  }
  return out;
}

std::string merchant_key(std::string_view payee, std::string_view description) {
  auto words = clean_tokens(payee);
  if (words.empty()) words = clean_tokens(description);
  std::string key;
  for (std::size_t i = 0; i < words.size() && i < 2; ++i) {
    if (!key.empty()) key += ' ';
    key += words[i];
  }
  return key;
}

}  // namespace tarvel::ai
