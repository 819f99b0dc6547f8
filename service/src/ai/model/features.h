#pragma once

// What the model reads from one transaction: the merchant key and words, the payee's whole
// wording, the amount's sign, size and logarithm, the week of the month and the account.

#include <array>
#include <string>
#include <vector>

#include "ai/model/categoriser.h"

namespace tarvel::ai {

constexpr int kBands = 8;
constexpr int kDayBands = 4;

// Size of an amount on a rough log scale: under £5, £10, £20, £50, £100, £250, £1,000, above.
int amount_band(std::int64_t pence);
// The week of the month; -1 when the day is unknown.
int day_band(int day);

struct Features {
  std::string key;                       // the merchant key (first words of the payee)
  std::string form;                      // every word the key was taken from, one space apart
  std::vector<std::string> name_words;   // the words the key and form were taken from
  std::vector<std::string> words;        // payee and description words, each once
  std::vector<std::string> payee_words;  // the payee's words alone
  int band = 0, sign = 0, day = -1;
  double log_amount = 0;  // natural log of the amount in pence, its size only
  std::string account;
};

Features features_of(const TxText& tx);

// Pseudo-words for what surrounds the words: money in or out, its size, the week of the month
// and the account, so the word model weighs them like any word.
std::vector<std::string> context_words(const Features& f);

}  // namespace tarvel::ai
