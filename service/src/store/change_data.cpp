/*
 * Folds the category objects of a categorise change into bare rows of values for the log, and
 * unfolds them on reading. Both directions walk the same field list, so its order is the format of
 * rows already kept: reordering or resizing it would misread them. Other kinds, and sides that do
 * not have the expected shape, pass through unchanged.
 */
#include "store/change_data.h"

#include <array>

namespace tarvel {

namespace {

using nlohmann::json;

// The category fields, in the order of the stored row.
constexpr std::array<const char*, 4> kFields = {"category_id", "cat_source", "cat_confidence",
                                                "review"};
constexpr std::array<const char*, 2> kSides = {"before", "after"};

bool is_category_fields(const json& side) {
  // Once the sizes are equal and each listed name is present, there is no room for an extra
  // member, so folding drops nothing. A side with a missing or additional field stays an object.
  if (!side.is_object() || side.size() != kFields.size()) return false;
  for (const char* field : kFields) {
    if (!side.contains(field)) return false;
  }
  return true;
}

}  // namespace

json stored_change_data(const std::string& kind, const json& data) {
  if (kind != "categorise" || !data.is_object()) return data;
  json out = data;
  for (const char* side : kSides) {
    auto found = out.find(side);
    if (found == out.end() || !is_category_fields(*found)) continue;
    json row = json::array();
    for (const char* field : kFields) row.push_back((*found)[field]);
    *found = std::move(row);
  }
  return out;
}

json change_data_from_stored(const std::string& kind, json stored) {
  if (kind != "categorise" || !stored.is_object()) return stored;
  for (const char* side : kSides) {
    auto found = stored.find(side);
    if (found == stored.end() || !found->is_array() || found->size() != kFields.size()) continue;
    json fields = json::object();
    for (std::size_t i = 0; i < kFields.size(); ++i) fields[kFields[i]] = (*found)[i];
    *found = std::move(fields);
  }
  return stored;
}

}  // namespace tarvel
