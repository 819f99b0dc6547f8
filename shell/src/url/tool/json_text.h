// JSON text from other programs may escape lone UTF-16 surrogates ("\ud800"), which JavaScript
// strings allow but Unicode text does not; they are read as U+FFFD, as a browser would.
#pragma once

#include <string>
#include <string_view>

namespace url::tool {

std::string ReplaceLoneSurrogateEscapes(std::string_view json);

}  // namespace url::tool
