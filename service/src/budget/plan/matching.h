// Matching payments to the planned items they pay: plain values in, decisions out.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "budget/plan/schedule.h"

namespace tarvel {

// How many days a payment may come before or after its due date and still match it.
inline constexpr int kMatchWindowDays = 5;
// At or above this certainty a match is made at once; below it, it waits for review.
inline constexpr double kSureMatch = 0.8;

struct MatchItem {
  std::string id;
  std::string name;
  std::int64_t amount = 0;  // signed pence
  std::optional<std::string> account_id;
  std::string match;  // statement words; the name when empty
  double tolerance_pct = 10;
  Schedule schedule;
  bool active = true;
};

struct MatchPayment {
  std::string id;
  std::string account_id;
  Date date;
  std::int64_t amount = 0;
  std::string text;  // what the statement says: payee and description
};

struct MatchDecision {
  std::string payment_id;
  std::string item_id;
  Date due;
  double confidence = 0;
  bool sure = false;
  std::string reason;  // for people, when the match is not sure
};

// What matching must not do again.
struct MatchMemory {
  std::set<std::pair<std::string, std::string>> paid;     // (item id, due date) already paid
  std::set<std::pair<std::string, std::string>> refused;  // (payment id, item id) turned down
};

// Text folded for comparing: lower case, accents and other marks removed, runs of anything
// that is not a letter or digit made one space.
std::string fold_text(std::string_view text);

// Matches each payment to at most one unpaid due date of one item. Payments are taken in date
// order; a due date that one payment takes is not offered to the next.
std::vector<MatchDecision> match_payments(const std::vector<MatchItem>& items,
                                          std::vector<MatchPayment> payments,
                                          const MatchMemory& memory);

}  // namespace tarvel
