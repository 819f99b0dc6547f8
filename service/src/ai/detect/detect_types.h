// What the detectors read and what they answer: plain values. A detector answers the content of
// a change for the change log (its kind, how sure it is, what it is about and its data: a summary
// for people, a reason where it helps, a key that says it was already found, and what applying
// and undoing it need); whoever records it decides whether it waits for review.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "budget/plan/schedule.h"

namespace tarvel::detect {

struct DetectedChange {
  std::string kind;
  std::optional<double> confidence;  // none where no certainty applies
  std::string target;                // "transaction", "planned", "month"
  std::string target_id;
  nlohmann::json data = nlohmann::json::object();
};

// One transaction as the detectors see it.
struct Payment {
  std::string id;
  std::string account_id;
  Day date;
  std::int64_t amount = 0;  // signed pence
  std::string payee;
  std::string description;
  std::optional<std::string> category_id;
  std::optional<std::string> planned_id;  // the planned item it pays
  std::optional<Day> planned_date;        // the due date it paid
  bool transfer = false;
};

// A planned item as the detectors see it.
struct KnownItem {
  std::string id;
  std::string name;
  std::string match;  // statement words; the name when empty
  std::int64_t amount = 0;
  double tolerance_pct = 10;
  std::optional<std::string> account_id;
  std::optional<Schedule> schedule;  // none when the stored one cannot be read
  bool active = true;
};

// What the statement says of a payment, payee then description.
std::string statement_text(const Payment& p);
// The payee as people read it: the payee, else the description, trimmed; capitals made
// "Title case" when the bank wrote the whole name in them.
std::string display_name(const Payment& p);
// The words that name who was paid, folded: the payee (else the description) without the
// bank's prefixes ("card payment to", "direct debit") and stopping at the first word holding
// a digit (references, dates). Empty when nothing is left.
std::string payee_key(const Payment& p);
// The words that name a planned item in statements, folded.
std::string item_words(const KnownItem& item);
// Whether the folded text holds the folded words as whole words.
bool holds_words(const std::string& folded_text, const std::string& folded_words);

// "3 Mar 2025", as the client writes dates.
std::string date_words(Day day);
// "£1,234.56" for any sign: the direction is said in words.
std::string pounds(std::int64_t pence);
// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& names);
// Rounded to two places, so stored certainties read cleanly.
double rounded(double confidence);

}  // namespace tarvel::detect
