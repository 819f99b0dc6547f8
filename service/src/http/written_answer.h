// An answer whose JSON is already written (see JsonWriter), sent as it is.
#pragma once

#include <string>
#include <utility>

#include "http/router.h"

namespace tarvel {

inline Reply written_answer(std::string json_text) {
  Reply r;
  r.raw = std::move(json_text);
  r.content_type = "application/json";
  return r;
}

}  // namespace tarvel
