// One request line of the url-parse tool and its answer line.
#pragma once

#include <string>
#include <string_view>

namespace url::tool {

// line is a JSON object {"input": text} or {"input": text, "base": text or null}. The answer is a
// JSON object with the URL's getters, or {"failure": message}; it never contains a newline.
std::string AnswerLine(std::string_view line);

}  // namespace url::tool
