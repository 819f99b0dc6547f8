/*
 * Turns payments and planned items into the words the detectors compare and the words people read.
 * On the comparing side payee_key and item_words give folded text, and holds_words expects both of
 * its arguments folded already, so callers fold statement_text themselves. On the reading side
 * display_name, date_words, pounds and joined build the pieces of summaries. Nothing here keeps
 * state between calls.
 */
#include "ai/detect/detect_types.h"

#include <array>
#include <cmath>
#include <sstream>

#include "budget/forecast/home_summary.h"
#include "budget/plan/matching.h"

namespace tarvel::detect {

namespace {

// Blank text returns early because substr would throw if it were given npos as its start.
std::string trim(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// What banks put before the name of whoever was paid.
constexpr std::array<const char*, 16> kPrefixes = {"card payment to",
                                                   "card payment",
                                                   "direct debit to",
                                                   "direct debit",
                                                   "standing order to",
                                                   "standing order",
                                                   "faster payment to",
                                                   "faster payment",
                                                   "bill payment to",
                                                   "bill payment",
                                                   "payment to",
                                                   "contactless",
                                                   "debit card",
                                                   "pos",
                                                   "dd",
                                                   "so"};

bool has_digit(const std::string& word) {
  for (char c : word) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

}  // namespace

std::string statement_text(const Payment& p) {
  if (p.description.empty()) return p.payee;
  if (p.payee.empty()) return p.description;
  return p.payee + " " + p.description;
}

std::string display_name(const Payment& p) {
  std::string name = trim(p.payee.empty() ? p.description : p.payee);
  // The cut can fall just after a space, so the name is trimmed again.
  if (name.size() > 60) name = trim(name.substr(0, 60));
  bool has_lower = false, has_upper = false;
  for (char c : name) {
    has_lower = has_lower || (c >= 'a' && c <= 'z');
    has_upper = has_upper || (c >= 'A' && c <= 'Z');
  }
  // A name with any lower-case letter keeps the bank's own spelling. Otherwise each capital that
  // doesn't start a word is lowered: "JOE'S CAFE-BAR" becomes "Joe's Cafe-Bar", as an apostrophe
  // starts no new word.
  if (!has_upper || has_lower) return name;
  bool start = true;
  for (char& c : name) {
    bool letter = (c >= 'A' && c <= 'Z');
    if (letter && !start) c = static_cast<char>(c - 'A' + 'a');
    start = c == ' ' || c == '-' || c == '/' || c == '&';
  }
  return name;
}

std::string payee_key(const Payment& p) {
  std::string text = fold_text(p.payee.empty() ? p.description : p.payee);
  // The first match wins and just one prefix is cut, so longer prefixes must stand before their
  // shorter forms; otherwise "card payment to" would leave "to" in the key. The added space keeps
  // "pos" from cutting into "postal".
  for (const char* prefix : kPrefixes) {
    std::string pre = std::string(prefix) + " ";
    if (text.rfind(pre, 0) == 0) {
      text = text.substr(pre.size());
      break;
    }
  }
  std::istringstream words(text);
  std::string word, key;
  int taken = 0;
  while (words >> word && taken < 3) {
    // At most three words are kept. "4411 acme stores 0425 london" gives "acme stores": the
    // leading number is skipped, the later one ends the key.
    if (has_digit(word)) {
      if (taken == 0) continue;  // a leading reference
      break;
    }
    key += (key.empty() ? "" : " ") + word;
    ++taken;
  }
  return key;
}

std::string item_words(const KnownItem& item) {
  return fold_text(item.match.empty() ? item.name : item.match);
}

bool holds_words(const std::string& folded_text, const std::string& folded_words) {
  // Empty words name nothing, so an item without usable words matches no payment.
  if (folded_words.empty()) return false;
  // Spaces around both sides let a match sit at either end of the text while "gas" stays out of
  // "gasket".
  std::string text = " " + folded_text + " ";
  return text.find(" " + folded_words + " ") != std::string::npos;
}

std::string date_words(Day day) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Date d = date_of(day);
  return std::to_string(d.day) + " " + kMonths[static_cast<std::size_t>(d.month - 1)] + " " +
         std::to_string(d.year);
}

// The sign is dropped here, so callers must say the direction themselves.
std::string pounds(std::int64_t pence) { return money_words(std::llabs(pence)); }

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out;
}

double rounded(double confidence) { return std::round(confidence * 100) / 100; }

}  // namespace tarvel::detect
