// An answer's JSON written straight into its text, for the answers of many rows (a page of
// transactions, the change log), where building a tree of every row first costs more than the
// query behind it. Writes exactly what nlohmann::json's dump() writes for the same values.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel {

class JsonWriter {
 public:
  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  // The name of the next member of the object being written.
  JsonWriter& key(std::string_view name);

  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(std::int64_t number);
  JsonWriter& value(int number) { return value(static_cast<std::int64_t>(number)); }
  JsonWriter& value(double number);
  JsonWriter& value(bool flag);
  JsonWriter& value(std::nullptr_t);
  JsonWriter& value(const nlohmann::json& tree);
  // Null when absent.
  JsonWriter& value(const std::optional<std::string>& text);
  JsonWriter& value(const std::optional<double>& number);
  // Text already written as JSON by this service (a stored JSON column), copied as it is.
  JsonWriter& written(std::string_view json_text);

  template <typename T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  // The text written; the writer is empty afterwards.
  std::string take();

 private:
  void separate();
  std::string out_;
  bool need_comma_ = false;
};

}  // namespace tarvel
