#pragma once

// Built-in knowledge of UK spending: well-known merchants and telling words, each mapped to a
// generic kind of spending or income, and those kinds matched to a budget's own categories by
// their names and groups. It gives a new budget sensible guesses from its first statement.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/model/categoriser.h"

namespace tarvel::ai::knowledge {

// Kinds are indices into the kind table; kind_name gives the words shown to people.
using Kind = int;
int kind_count();
std::string_view kind_name(Kind kind);

struct Hit {
  Kind kind = 0;
  double strength = 0;  // how often a text with this pattern belongs to the kind
  std::string_view pattern;
};

// The most specific pattern found in the cleaned words (longest first, then strongest).
std::optional<Hit> lookup(const std::vector<std::string>& words);

struct KindMatch {
  int category = -1;   // index into the categories, -1 when none fits
  double quality = 0;  // 1 for an exact name, lower for looser ones
};

// For each kind, the budget's category that fits it best.
std::vector<KindMatch> match_categories(const std::vector<CategoryInfo>& categories);

}  // namespace tarvel::ai::knowledge
