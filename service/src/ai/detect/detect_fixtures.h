// Small fixtures for the detectors' tests: payments and planned items written briefly.
#pragma once

#include <string>

#include "ai/detect/detect_types.h"
#include "base/dates.h"

namespace tarvel::detect::fixtures {

// The text must be a date that parse_date can read, since its result is dereferenced unchecked.
inline Day day(const std::string& text) { return day_of(*parse_date(text)); }

// Category, plan link and transfer flag keep their defaults, so the payment starts as an ordinary
// unlinked one. The amount is signed pence, negative for money out.
inline Payment pay(const std::string& id, const std::string& account, const std::string& date,
                   std::int64_t amount, const std::string& payee,
                   const std::string& description = "") {
  Payment p;
  p.id = id;
  p.account_id = account;
  p.date = day(date);
  p.amount = amount;
  p.payee = payee;
  p.description = description;
  return p;
}

inline Schedule monthly_from(const std::string& start) {
  Schedule s;
  s.freq = Freq::kMonthly;
  s.start = *parse_date(start);
  return s;
}

// Tolerance stays at 10%, the item is active, and with no account set a payment from any account
// can match.
inline KnownItem item(const std::string& id, const std::string& name, std::int64_t amount,
                      const Schedule& schedule, const std::string& match = "") {
  KnownItem k;
  k.id = id;
  k.name = name;
  k.amount = amount;
  k.schedule = schedule;
  k.match = match;
  return k;
}

}  // namespace tarvel::detect::fixtures
