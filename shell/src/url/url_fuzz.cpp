// Fuzzes the parser: any input, alone and against a base, must parse or fail without faults, and a
// parsed URL's text must parse again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  static const url::Url base = *url::parse("https://user:pw@example.com:8080/a/b/c?q#f").url;

  const url::ParseResult alone = url::parse(input);
  const url::ParseResult relative = url::parse(input, &base);
  for (const url::ParseResult* result : {&alone, &relative}) {
    if (!*result) continue;
    const url::Url& u = *result->url;
    const url::ParseResult again = url::parse(u.href());
    if (!again || again.url->href() != u.href()) std::abort();
    // Every getter must stay within the record.
    const std::size_t total = u.protocol().size() + u.username().size() + u.password().size() +
                              u.host().size() + u.pathname().size() + u.search().size() +
                              u.hash().size() + u.origin().size() + u.port().size();
    if (total > 4 * u.href().size() + 64) std::abort();
  }
  // "input\nbase": the part after the first newline as a base of its own.
  if (split != std::string_view::npos) {
    const url::ParseResult other_base = url::parse(input.substr(split + 1));
    if (other_base) {
      const url::ParseResult result = url::parse(input.substr(0, split), &*other_base.url);
      if (result) {
        const url::ParseResult again = url::parse(result.url->href());
        if (!again || again.url->href() != result.url->href()) std::abort();
      }
    }
  }
  return 0;
}
