#include "ai/model/calibration.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarvel::ai {

namespace {

// Weight of the prior in each bin, in choices: a few outcomes are enough to overrule it.
constexpr double kPriorWeight = 1.5;
constexpr double kCautionWeight = 8;

// A score that is not a number (counts taken back past what was learned) reads as 0, never as
// an index outside the bins.
double bounded(double raw) { return raw >= 0 ? std::min(raw, 1.0) : 0.0; }

int bin_of(double raw) {
  const int b = static_cast<int>(bounded(raw) * Calibration::kBins);
  return std::min(b, Calibration::kBins - 1);
}

double centre(int bin) { return (bin + 0.5) / Calibration::kBins; }

}  // namespace

void Calibration::set_prior(double trust) {
  for (int b = 0; b < kBins; ++b) {
    const auto i = static_cast<std::size_t>(b);
    total_[i] = kPriorWeight;
    right_[i] = kPriorWeight * std::clamp(trust * centre(b), 0.0, 1.0);
  }
  refit();
}

void Calibration::add(double raw, bool right, double weight) {
  const auto i = static_cast<std::size_t>(bin_of(raw));
  total_[i] += weight;
  if (right) right_[i] += weight;
  refit();
}

void Calibration::refit() {
  // Pool adjacent violators: merge neighbouring bins while a lower bin is more often right
  // than a higher one.
  struct Block {
    double right, total;
    int first, last;
  };
  std::vector<Block> blocks;
  blocks.reserve(kBins);
  for (int b = 0; b < kBins; ++b) {
    const auto i = static_cast<std::size_t>(b);
    blocks.push_back({right_[i], total_[i], b, b});
    while (blocks.size() > 1) {
      const Block& hi = blocks.back();
      const Block& lo = blocks[blocks.size() - 2];
      if (lo.right / lo.total <= hi.right / hi.total) break;
      Block merged{lo.right + hi.right, lo.total + hi.total, lo.first, hi.last};
      blocks.pop_back();
      blocks.back() = merged;
    }
  }
  for (const Block& bl : blocks) {
    const double p = bl.right / bl.total;
    // Wilson's lower bound at one standard error, as if the prior's few outcomes were a few
    // more: a curve read from the prior alone is cautious, not worthless.
    const double n = bl.total + kCautionWeight;
    const double low = (p + 0.5 / n - std::sqrt(p * (1 - p) / n + 0.25 / (n * n))) / (1 + 1 / n);
    for (int b = bl.first; b <= bl.last; ++b) {
      fitted_[static_cast<std::size_t>(b)] = p;
      cautious_[static_cast<std::size_t>(b)] = std::clamp(low, 0.0, p);
    }
  }
}

namespace {

// Straight lines between the bins' centres keep the curve non-decreasing and without steps.
double between_bins(const std::array<double, Calibration::kBins>& curve, double raw) {
  const double x = bounded(raw) * Calibration::kBins - 0.5;
  if (x <= 0) return curve.front();
  if (x >= Calibration::kBins - 1) return curve.back();
  const int lo = static_cast<int>(x);
  const double t = x - lo;
  return curve[static_cast<std::size_t>(lo)] * (1 - t) +
         curve[static_cast<std::size_t>(lo + 1)] * t;
}

}  // namespace

double Calibration::map(double raw) const { return between_bins(fitted_, raw); }

double Calibration::map_cautious(double raw) const { return between_bins(cautious_, raw); }

}  // namespace tarvel::ai
