#pragma once

// How well a transaction fits what one payee's history says about one category: the sizes
// of the amounts seen, the sign, and whether the payee was ever written this way. A payee
// whose history holds one category is not thereby sure of the next transaction: £3.50 at a
// payee only ever paid £162, or a payee that only shares its first words with a known one,
// deserves a second look.

namespace tarvel::ai {

// The logarithms of the amounts seen, as running sums, so that taking one back is exact.
struct AmountStats {
  double n = 0, sum = 0, squares = 0;
  void add(double log_amount, double by);
};

// 1 while the amount lies within the usual spread of the sizes seen (a wide history allows
// more), falling towards 0 as it lies further outside.
double amount_fit(const AmountStats& seen, double log_amount);

// What lowers trust in a payee's history, multiplied together.
struct PayeeFit {
  double amount = 1;   // amount_fit
  double sign = 1;     // money in where only money out was seen, or the other way
  double wording = 1;  // the payee's words beyond the key never seen with it
  double overall() const { return amount * sign * wording; }
};

// Wording: seen before; new words that point nowhere else (a town, a branch); new words that
// point at another category ("PARKING" after "COUNCIL").
constexpr double kSameWording = 1.0;
constexpr double kNewWording = 0.9;
constexpr double kOtherWording = 0.35;
// A refund at a payee only ever paid, or a payment to one that only ever paid in.
constexpr double kNewSign = 0.5;

// The highest confidence a guess from a payee's history may reach with this fit, whatever its
// track record: a guess that fits badly waits for a person.
double confidence_ceiling(double fit);

}  // namespace tarvel::ai
