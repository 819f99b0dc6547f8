#pragma once

// Turns a model's raw score into a probability of being right, learned from the model's own
// track record: every choice is scored before the model learns it, the outcome goes into a
// bin by raw score, and the bins are fitted to a non-decreasing curve (isotonic regression by
// pooling adjacent violators). Until choices arrive, a prior trusts the raw score partly.

#include <array>
#include <cstddef>

namespace tarvel::ai {

class Calibration {
 public:
  static constexpr int kBins = 20;

  // Before any outcome, a raw score r reads as the probability trust * r.
  void set_prior(double trust);
  // One outcome, or a share of one (weight) when several examples stand for one payee.
  void add(double raw, bool right, double weight = 1);
  double map(double raw) const;
  // A cautious reading: the lower end of what the outcomes behind the curve allow (about one
  // standard error below), so that a curve drawn from few outcomes promises less.
  double map_cautious(double raw) const;

 private:
  void refit();

  std::array<double, kBins> right_{};
  std::array<double, kBins> total_{};
  std::array<double, kBins> fitted_{};
  std::array<double, kBins> cautious_{};
};

}  // namespace tarvel::ai
