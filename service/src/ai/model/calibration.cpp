#include "ai/model/calibration.h"

#include <algorithm>
#include <vector>

namespace tarvel::ai {

namespace {

// Weight of the prior in each bin, in choices: a few outcomes are enough to overrule it.
constexpr double kPriorWeight = 1.5;

int bin_of(double raw) {
  const int b = static_cast<int>(std::clamp(raw, 0.0, 1.0) * Calibration::kBins);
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

void Calibration::add(double raw, bool right) {
  const auto i = static_cast<std::size_t>(bin_of(raw));
  total_[i] += 1;
  if (right) right_[i] += 1;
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
    for (int b = bl.first; b <= bl.last; ++b)
      fitted_[static_cast<std::size_t>(b)] = bl.right / bl.total;
  }
}

double Calibration::map(double raw) const {
  // Straight lines between the bins' centres keep the curve non-decreasing and without steps.
  const double x = std::clamp(raw, 0.0, 1.0) * kBins - 0.5;
  if (x <= 0) return fitted_.front();
  if (x >= kBins - 1) return fitted_.back();
  const int lo = static_cast<int>(x);
  const double t = x - lo;
  return fitted_[static_cast<std::size_t>(lo)] * (1 - t) +
         fitted_[static_cast<std::size_t>(lo + 1)] * t;
}

}  // namespace tarvel::ai
