/*
 * Guesses a kind of spending or income from cleaned words, and separately pairs the kinds with a
 * budget's own categories. lookup searches an index built once from the three pattern tables and
 * returns the best hit. match_categories scores category and group names against the hints held
 * for each kind. The two meet in the kind's number: the kind in a hit is also the position to read
 * in the vector that match_categories returns.
 */
#include "ai/model/knowledge.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <unordered_map>

#include "ai/model/knowledge_table.h"

namespace tarvel::ai::knowledge {

namespace {

using table::Entry;

// The order of names carries weight: match_categories scores a hint lower the further down the
// list it stands.
struct KindInfo {
  std::string_view name;  // shown to people: "Looks like groceries"
  bool income;
  // Category names that fit, best first, lower case with "&" written "and".
  std::vector<std::string_view> names;
};

// A kind's number is its position here, and the table entries take theirs from the enum in
// knowledge_table.h. Adding, removing or moving a kind must be done at the same place in both, or
// patterns will point at the wrong kind.
const std::vector<KindInfo>& kinds() {
  static const std::vector<KindInfo> all = {
      {"groceries",
       false,
       {"groceries", "grocery", "food shopping", "supermarket", "food", "food and drink",
        "household"}},
      {"eating out",
       false,
       {"eating out", "restaurants", "restaurant", "dining out", "dining", "meals out",
        "food and drink", "takeaways", "takeaway", "going out"}},
      {"takeaways",
       false,
       {"takeaways", "takeaway", "eating out", "restaurants", "dining out", "food and drink"}},
      {"coffee",
       false,
       {"coffee", "cafes", "eating out", "restaurants", "dining out", "food and drink"}},
      {"pubs and bars",
       false,
       {"pubs", "drinks", "going out", "eating out", "nights out", "social", "entertainment"}},
      {"transport",
       false,
       {"transport", "public transport", "travel", "commuting", "trains", "getting around"}},
      {"taxis", false, {"taxis", "taxi", "transport", "travel", "getting around"}},
      {"fuel",
       false,
       {"fuel", "petrol", "diesel", "car fuel", "motoring", "car", "transport", "travel"}},
      {"car costs",
       false,
       {"car", "motoring", "car costs", "vehicle", "car maintenance", "transport", "travel"}},
      {"energy",
       false,
       {"energy", "gas and electricity", "gas and electric", "electricity", "gas", "utilities",
        "household bills", "bills"}},
      {"water", false, {"water", "utilities", "household bills", "bills"}},
      {"council tax", false, {"council tax", "household bills", "bills"}},
      {"broadband",
       false,
       {"broadband", "internet", "phone and internet", "phone and broadband", "utilities",
        "household bills", "bills"}},
      {"phone",
       false,
       {"mobile", "mobile phone", "phone", "phones", "phone and internet", "household bills",
        "bills"}},
      {"TV licence", false, {"tv licence", "household bills", "bills", "subscriptions"}},
      {"insurance", false, {"insurance", "household bills", "bills"}},
      {"subscriptions",
       false,
       {"subscriptions", "streaming", "memberships", "entertainment", "fun"}},
      {"shopping",
       false,
       {"shopping", "general shopping", "household", "clothes", "stuff", "spending money"}},
      {"clothes", false, {"clothes", "clothing", "shopping", "general shopping"}},
      {"home and DIY",
       false,
       {"home", "household", "home and garden", "diy", "house", "home improvements", "shopping"}},
      {"health", false, {"health", "healthcare", "medical", "pharmacy", "wellbeing"}},
      {"personal care",
       false,
       {"personal care", "hair", "beauty", "toiletries", "health", "shopping"}},
      {"fitness", false, {"gym", "fitness", "sport", "sports", "health", "subscriptions"}},
      {"entertainment",
       false,
       {"entertainment", "leisure", "fun", "going out", "hobbies", "days out"}},
      {"holidays", false, {"holidays", "holiday", "travel"}},
      {"children", false, {"childcare", "children", "kids", "school"}},
      {"pets", false, {"pets", "pet"}},
      {"gifts", false, {"gifts", "presents", "gifts and charity"}},
      {"charity", false, {"charity", "donations", "giving", "gifts and charity", "gifts"}},
      {"cash", false, {"cash", "cash withdrawals", "spending money"}},
      {"rent", false, {"rent", "housing", "rent and mortgage", "mortgage", "home"}},
      {"mortgage", false, {"mortgage", "housing", "rent and mortgage", "rent", "home"}},
      {"salary", true, {"salary", "wages", "pay", "income", "earnings", "take home pay"}},
      {"benefits", true, {"benefits", "child benefit", "other income", "income"}},
      {"interest", true, {"interest", "savings interest", "other income", "income"}},
      {"education", false, {"education", "books", "school", "courses", "children", "kids"}},
  };
  return all;
}

std::vector<std::string> split(std::string_view pattern) {
  std::vector<std::string> out;
  std::istringstream in{std::string(pattern)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// A word fits a pattern word when equal, or equal once a plural or possessive "S" is dropped
// ("SAINSBURYS", "MORRISON").
bool fits(const std::string& word, const std::string& pattern) {
  if (word == pattern) return true;
  // Only the statement word may carry the extra "S", not the pattern: "MORRISONS" fits the pattern
  // "MORRISON", but "MORRISON" does not fit "MORRISONS". Words of four letters or fewer must match
  // exactly.
  if (word.size() == pattern.size() + 1 && word.back() == 'S' && word.size() > 4) {
    return word.compare(0, pattern.size(), pattern) == 0;
  }
  return false;
}

// The entry pointer refers into the table's own vectors, so those must stay alive and unchanged
// for as long as the index is used.
struct Compiled {
  std::vector<std::string> words;
  const Entry* entry;
};

// Patterns filed under their first word, so a lookup costs a hash probe per word.
const std::unordered_map<std::string, std::vector<Compiled>>& index() {
  // Built on the first call and shared afterwards; C++ makes this initialisation happen once even
  // when threads arrive together.
  static const auto built = [] {
    std::unordered_map<std::string, std::vector<Compiled>> map;
    for (const auto* list : {&table::brands(), &table::chains(), &table::trades()}) {
      for (const auto& e : *list) {
        auto words = split(e.pattern);
        // "M&S" and "B&Q" survive cleaning whole; "LEGAL & GENERAL" loses its "&".
        std::erase(words, std::string("&"));
        // Calling front() on an empty vector is undefined, so a pattern with no words left is
        // passed over.
        if (words.empty()) continue;
        // Copied before the words are moved into the map. The full list is kept, first word
        // included, so its size is the pattern's true length in lookup.
        const std::string first = words.front();
        map[first].push_back({std::move(words), &e});
      }
    }
    return map;
  }();
  return built;
}

// Brings a category or group name to the form the hints are written in: lower case, single spaces,
// "&" as "and". Both "Gas & Electric" and "Gas&Electric" become "gas and electric". The space flag
// starts true so that leading punctuation adds nothing.
std::string normal_name(std::string_view name) {
  std::string out;
  bool space = true;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '&') {
      if (!space) out += ' ';
      out += "and ";
      space = true;
    } else if (std::isalnum(c) || c >= 0x80) {
      out += static_cast<char>(std::tolower(c));
      space = false;
    } else if (!space) {
      out += ' ';
      space = true;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Whole-word containment: "gas" is in "gas and electric", not in "vegas".
bool has_words(const std::string& name, std::string_view words) {
  // Appended piece by piece: GCC 12 at -O3 takes `" " + name + " "` for an overlapping copy.
  std::string padded(1, ' ');
  // A space at both ends of the name and of the needle lets one plain search respect word edges,
  // also at the start and end of the name.
  padded.append(name).push_back(' ');
  std::string needle(1, ' ');
  needle.append(words).push_back(' ');
  return padded.find(needle) != std::string::npos;
}

}  // namespace

int kind_count() { return static_cast<int>(kinds().size()); }

std::string_view kind_name(Kind kind) {
  // A number outside the table gives an empty name, so -1 can be passed.
  return kind >= 0 && kind < kind_count() ? kinds()[static_cast<std::size_t>(kind)].name : "";
}

// Tries a pattern start at each word and keeps the best match over the whole text. Returns nothing
// when no pattern fits, which includes an empty word list.
std::optional<Hit> lookup(const std::vector<std::string>& words) {
  const auto& map = index();
  std::optional<Hit> best;
  std::size_t best_len = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The index is keyed by exact first words, so the plural "S" that fits allows elsewhere needs
    // a second probe here: "SAINSBURYS" is looked up as written, then as "SAINSBURY".
    for (int variant = 0; variant < 2; ++variant) {
      std::string_view w = words[i];
      if (variant == 1) {
        if (w.size() <= 4 || w.back() != 'S') break;
        w.remove_suffix(1);
      }
      const auto it = map.find(std::string(w));
      if (it == map.end()) continue;
      for (const auto& c : it->second) {
        // The pattern would run past the last word; this also keeps words[i + k] below within
        // bounds.
        if (i + c.words.size() > words.size()) continue;
        bool all = true;
        // Starts at 1 because the index probe has already matched the first word.
        for (std::size_t k = 1; k < c.words.size() && all; ++k) {
          all = fits(words[i + k], c.words[k]);
        }
        if (!all) continue;
        // Longest first, then strongest; between equals the later one, since a name's trade
        // tends to come last ("LEEDS CITY COUNCIL PARKING").
        const bool better = !best || c.words.size() > best_len ||
                            (c.words.size() == best_len && c.entry->strength >= best->strength);
        if (better) {
          // The hit's pattern is a view of the table's text, not a copy.
          best = Hit{c.entry->kind, c.entry->strength, c.entry->pattern};
          best_len = c.words.size();
        }
      }
    }
  }
  return best;
}

std::vector<KindMatch> match_categories(const std::vector<CategoryInfo>& categories) {
  // Names are normalised once here because they are compared with many hints below.
  std::vector<std::string> names, groups;
  for (const auto& c : categories) {
    names.push_back(normal_name(c.name));
    groups.push_back(normal_name(c.group));
  }
  // Holds one place per kind, in kind order. A kind that no category fits keeps category -1 and
  // quality 0.
  std::vector<KindMatch> out(kinds().size());
  for (std::size_t k = 0; k < kinds().size(); ++k) {
    const KindInfo& kind = kinds()[k];
    for (std::size_t c = 0; c < categories.size(); ++c) {
      // Income kinds go only to income categories and spending kinds only to spending ones.
      if (categories[c].income != kind.income) continue;
      double q = 0;
      for (std::size_t h = 0; h < kind.names.size(); ++h) {
        // The first hint counts 1, the next 0.92, then 0.84, down to a floor of 0.5 from the
        // eighth on. For groceries, a category "Food & Drink" contains "food" (0.68 * 0.85 =
        // 0.578) but equals "food and drink" (0.60), so it scores 0.60.
        const double rank = std::max(0.5, 1.0 - 0.08 * static_cast<double>(h));
        const std::string_view hint = kind.names[h];
        if (names[c] == hint) {
          q = std::max(q, rank);
        } else if (has_words(names[c], hint)) {
          q = std::max(q, rank * 0.85);
        } else if (!groups[c].empty() && (groups[c] == hint || has_words(groups[c], hint))) {
          // A match on the group alone counts half, so an exact group name on the first hint gives
          // 0.5.
          q = std::max(q, rank * 0.5);
        }
      }
      // Strictly greater, so the earlier category wins a tie. One category may still be chosen for
      // several kinds.
      if (q > out[k].quality) out[k] = {static_cast<int>(c), q};
    }
  }
  return out;
}

}  // namespace tarvel::ai::knowledge
