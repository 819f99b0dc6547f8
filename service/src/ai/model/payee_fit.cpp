#include "ai/model/payee_fit.h"

#include <algorithm>
#include <cmath>

namespace tarvel::ai {

namespace {

// Before many amounts are seen the spread is taken to be about this much (in natural log: a
// factor of 1.65 either way), as if seen this many times.
constexpr double kPriorSpread = 0.5;
constexpr double kPriorWeight = 1.0;
// However alike the amounts seen, a shop's next bill may well be several times larger or
// smaller: the spread is taken to be at least this much.
constexpr double kLeastSpread = 0.5;
// Amounts within this many spreads of the usual size fit fully (with the least spread, a
// factor of about 7 either way); £3.50 where £162 was always paid lies far outside.
constexpr double kFreeSpreads = 4;

}  // namespace

void AmountStats::add(double log_amount, double by) {
  n += by;
  sum += by * log_amount;
  squares += by * log_amount * log_amount;
  if (n <= 1e-9) *this = {};
}

double amount_fit(const AmountStats& seen, double log_amount) {
  if (seen.n <= 1e-9) return 1;
  const double mean = seen.sum / seen.n;
  const double variance = std::max(0.0, seen.squares / seen.n - mean * mean);
  const double spread = std::max(
      kLeastSpread, std::sqrt((seen.n * variance + kPriorWeight * kPriorSpread * kPriorSpread) /
                              (seen.n + kPriorWeight)));
  const double beyond = std::abs(log_amount - mean) / spread - kFreeSpreads;
  return beyond <= 0 ? 1 : std::exp(-0.5 * beyond * beyond);
}

double confidence_ceiling(double fit) { return 0.5 + 0.5 * std::clamp(fit, 0.0, 1.0); }

}  // namespace tarvel::ai
