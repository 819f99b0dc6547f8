// UTF-8 well-formedness: URL input is a string of Unicode scalar values, so ill-formed bytes are
// read as U+FFFD, as a browser's decoder would.
#pragma once

#include <string>
#include <string_view>

namespace url::detail {

// Length of the well-formed sequence at text[i], or 0 when it is ill-formed.
std::size_t WellFormedLength(std::string_view text, std::size_t i);

bool IsWellFormed(std::string_view text);

// text with every maximal ill-formed subpart replaced by U+FFFD.
std::string ReplaceIllFormed(std::string_view text);

}  // namespace url::detail
