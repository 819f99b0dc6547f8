/*
 * Turns one transaction into the values and words the model reads. features_of cleans the payee
 * and description, then fills in the bands, sign and logarithm; context_words later writes some of
 * those values as words.
 */
#include "ai/model/features.h"

#include <algorithm>
#include <cmath>

#include "ai/model/clean.h"

namespace tarvel::ai {

int amount_band(std::int64_t pence) {
  static constexpr std::array<std::int64_t, kBands - 1> limits = {500,   1000,  2000,  5000,
                                                                  10000, 25000, 100000};
  const std::int64_t a = pence < 0 ? -pence : pence;
  // An amount equal to a limit belongs to the band above: 2000 pence passes 500, 1000 and 2000,
  // giving band 3.
  int band = 0;
  while (band < kBands - 1 && a >= limits[static_cast<std::size_t>(band)]) ++band;
  return band;
}

int day_band(int day) {
  // Days 29 to 31 would make a fifth week, so they are folded into band 3.
  return day >= 1 && day <= 31 ? std::min((day - 1) / 7, kDayBands - 1) : -1;
}

Features features_of(const TxText& tx) {
  Features f;
  f.payee_words = clean_tokens(tx.payee);
  f.key = merchant_key(tx.payee, tx.description);
  f.words = f.payee_words;
  const auto description = clean_tokens(tx.description);
  for (const auto& w : description) {
    if (std::find(f.words.begin(), f.words.end(), w) == f.words.end()) f.words.push_back(w);
  }
  // The key comes from the payee, or from the description when there is no payee.
  f.name_words = f.payee_words.empty() ? description : f.payee_words;
  for (const auto& w : f.name_words) f.form += (f.form.empty() ? "" : " ") + w;
  f.band = amount_band(tx.amount);
  f.sign = tx.amount > 0 ? 1 : 0;
  f.day = day_band(tx.day);
  const double size =
      tx.amount < 0 ? -static_cast<double>(tx.amount) : static_cast<double>(tx.amount);
  // The floor of one penny gives a zero amount the logarithm 0 instead of minus infinity.
  f.log_amount = std::log(std::max(size, 1.0));
  f.account = tx.account;
  return f;
}

std::vector<std::string> context_words(const Features& f) {
  // Cleaning never leaves a "~" in a word, so these cannot collide with statement words.
  const std::string sign = f.sign ? "~IN" : "~OUT";
  std::vector<std::string> out = {sign, sign + std::to_string(f.band)};
  if (f.day >= 0) out.push_back("~DAY" + std::to_string(f.day));
  if (!f.account.empty()) out.push_back("~ACCOUNT " + f.account);
  return out;
}

}  // namespace tarvel::ai
