/*
 * Finds planned items whose two latest payments both fell outside the allowed difference and agree
 * with each other, and proposes the new amount. For each item find_price_changes walks the due
 * dates from newest to oldest, asks payment_for which payment met each one, and stops at two. The
 * beyond check then serves twice, against the planned amount and between the two payments. Items
 * are judged independently, though one unlinked payment may be considered for several of them.
 */
#include "ai/detect/plan/price_changes.h"

#include <algorithm>
#include <cmath>

#include "budget/plan/matching.h"

namespace tarvel::detect {

namespace {

using nlohmann::json;
using std::chrono::days;

// How far back the due dates are looked at.
constexpr int kLookBackDays = 400;

// The allowance is a share of the expected amount, held between 0 and 50%. At 10% of -1099 the
// slack is 109.9, so -1208 is still within it and -1209 is beyond.
bool beyond(std::int64_t paid, std::int64_t expected, double tolerance_pct) {
  double slack =
      static_cast<double>(std::llabs(expected)) * std::clamp(tolerance_pct, 0.0, 50.0) / 100;
  return std::fabs(static_cast<double>(paid - expected)) > slack;
}

// The payment of one due date: the one linked to it, else the nearest unlinked payment the
// item's words name, in the same direction and account, within the matching window.
const Payment* payment_for(const KnownItem& item, const std::string& words, Day due,
                           const std::vector<Payment>& history,
                           const std::set<std::string>& taken) {
  // An explicit link settles the matter before any guess, whatever the payment's amount, words or
  // account.
  for (const auto& p : history) {
    if (p.planned_id == item.id && p.planned_date == due && !taken.count(p.id)) return &p;
  }
  const Payment* best = nullptr;
  for (const auto& p : history) {
    // A payment linked to any planned item is out of the guessing, even if the link is to another
    // due date of this one.
    if (p.transfer || p.planned_id || taken.count(p.id)) continue;
    if ((p.amount < 0) != (item.amount < 0) || p.amount == 0) continue;
    if (item.account_id && *item.account_id != p.account_id) continue;
    long apart = std::labs((p.date - due).count());
    if (apart > kMatchWindowDays) continue;
    if (!holds_words(fold_text(statement_text(p)), words)) continue;
    // The strict comparison keeps the earlier entry in the history when two payments are equally
    // near.
    if (!best || apart < std::labs((best->date - due).count())) best = &p;
  }
  return best;
}

}  // namespace

std::vector<DetectedChange> find_price_changes(const PriceInput& in) {
  std::vector<DetectedChange> out;
  for (const auto& item : in.items) {
    if (!item.active || item.amount == 0 || !item.schedule) continue;
    std::string words = item_words(item);
    // The loop below reads these from the back, so it relies on ascending order.
    auto dues = due_dates(*item.schedule, in.today - days{kLookBackDays}, in.today);
    // A due date of the last few days may simply not be paid yet.
    std::set<std::string> taken;
    std::vector<const Payment*> paid;
    for (auto it = dues.rbegin(); it != dues.rend() && paid.size() < 2; ++it) {
      const Payment* p = payment_for(item, words, *it, in.history, taken);
      if (!p) {
        // An unpaid recent date is passed over while no payment has been found yet. Any other gap
        // ends the walk, so the two payments always belong to neighbouring due dates.
        if (paid.empty() && (in.today - *it).count() <= kMatchWindowDays) continue;
        break;
      }
      // Matching windows of close due dates can overlap; this stops one payment from counting for
      // both.
      taken.insert(p->id);
      paid.push_back(p);
    }
    if (paid.size() < 2) continue;
    const Payment& latest = *paid[0];
    const Payment& before = *paid[1];
    // A single odd payment isn't a price change, so both must be outside the allowance.
    if (!beyond(latest.amount, item.amount, item.tolerance_pct) ||
        !beyond(before.amount, item.amount, item.tolerance_pct)) {
      continue;
    }
    // The two must agree on the new amount, within the item's own allowance.
    if (beyond(before.amount, latest.amount, std::max(item.tolerance_pct, 1.0))) continue;
    // The new amount is part of the key, so the same price isn't proposed twice while a later,
    // different price still can be.
    std::string key = item.id + ":" + std::to_string(latest.amount);
    if (in.known_keys.count(key)) continue;

    // Sizes are compared without sign, so -1099 to -1299 counts as going up.
    bool up = std::llabs(latest.amount) > std::llabs(item.amount);
    std::string was = before.amount == latest.amount
                          ? "were both " + pounds(latest.amount)
                          : "were " + pounds(before.amount) + " and " + pounds(latest.amount);
    DetectedChange change;
    change.kind = "planned_update";
    change.confidence = before.amount == latest.amount ? 0.85 : 0.75;
    change.target = "planned";
    change.target_id = item.id;
    change.data = {
        {"summary", item.name + (up ? " went up" : " went down") + " from " + pounds(item.amount) +
                        " to " + pounds(latest.amount)},
        {"reason", "The last two payments, on " + date_words(before.date) + " and " +
                       date_words(latest.date) + ", " + was + "; the plan allows " +
                       std::to_string(static_cast<int>(std::lround(item.tolerance_pct))) +
                       "% either way of " + pounds(item.amount) + "."},
        {"key", key},
        {"payments", json::array({before.id, latest.id})},
        {"before", {{"amount", item.amount}}},
        {"after", {{"amount", latest.amount}}}};
    out.push_back(std::move(change));
  }
  return out;
}

}  // namespace tarvel::detect
