// Why the import flow refuses a step: the request is wrong (`kInvalid`), or the import or its
// account is not in a state that allows it (`kConflict`). The message is for the person.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvel::import {

struct ImportRefused : std::runtime_error {
  enum class Why { kInvalid, kConflict, kNotFound };
  ImportRefused(Why why, const std::string& message) : std::runtime_error(message), why(why) {}
  Why why;
};

inline ImportRefused invalid(const std::string& message) {
  return {ImportRefused::Why::kInvalid, message};
}
inline ImportRefused refused(const std::string& message) {
  return {ImportRefused::Why::kConflict, message};
}

}  // namespace tarvel::import
