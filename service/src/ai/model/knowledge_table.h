#pragma once

// The built-in table behind the knowledge of UK spending (internal to the model): the kinds of
// spending and income, and the patterns that point at them: the best-known brands and bills
// (knowledge_brands.cpp), more UK chains, suppliers and services (knowledge_chains.cpp), and
// the words local businesses, public bodies and people's transfers are named with
// (knowledge_trades.cpp).

#include <string_view>
#include <vector>

namespace tarvel::ai::knowledge::table {

// Kinds, in the order of the kind list in knowledge.cpp.
enum : int {
  kGroceries,
  kEatingOut,
  kTakeaway,
  kCoffee,
  kPub,
  kTransport,
  kTaxi,
  kFuel,
  kCar,
  kEnergy,
  kWater,
  kCouncilTax,
  kBroadband,
  kMobile,
  kTvLicence,
  kInsurance,
  kStreaming,
  kShopping,
  kClothes,
  kHome,
  kHealth,
  kPersonalCare,
  kFitness,
  kEntertainment,
  kHolidays,
  kChildren,
  kPets,
  kGifts,
  kCharity,
  kCash,
  kRent,
  kMortgage,
  kSalary,
  kBenefits,
  kInterest,
  kEducation,
};

struct Entry {
  std::string_view pattern;
  int kind;
  double strength;  // how often a text with this pattern belongs to the kind
};

// Brand names say much (0.9); everyday words a little less (0.7 and below).
const std::vector<Entry>& brands();
const std::vector<Entry>& chains();
const std::vector<Entry>& trades();

}  // namespace tarvel::ai::knowledge::table
