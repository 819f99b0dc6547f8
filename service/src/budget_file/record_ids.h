// A budget file's record ids and the new ones they stand for in the budget read from it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvel {

class RecordIds {
 public:
  // True for a record id as the service makes them: a lower-case prefix, "_" and 16 hex digits.
  static bool is_record_id(std::string_view text);

  // The new id for one of the file's, made when first asked for, with the same prefix.
  const std::string& id(const std::string& file_id);
  // Makes `file_id` stand for `new_id` (the budget's own id).
  void set(const std::string& file_id, const std::string& new_id) { ids_[file_id] = new_id; }
  // A column's value: the new id when it is a record id, else as it is.
  std::string value(const std::string& text);
  // Text the service wrote (JSON of a change, an import's details) with each record id in it
  // replaced, wherever it stands: a change names what it touched inside its data.
  std::string in_text(const std::string& text);

 private:
  std::unordered_map<std::string, std::string> ids_;
};

}  // namespace tarvel
