/*
 * Decides which bytes are valid UTF-8 and repairs the rest. WellFormedLength judges one sequence;
 * IsWellFormed steps through text by its results, and ReplaceIllFormed copies what it accepts and
 * writes U+FFFD for what it refuses. No state is kept between calls, and i must lie inside text.
 */
#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace url::detail {

std::size_t WellFormedLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) -> unsigned {
    // Reading past the end gives 0, below every low bound, so a sequence cut off by the end of
    // text fails the range check.
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned b0 = at(i);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    // E0 80..9F and F0 80..8F would be overlong forms, and F4 90 and up would exceed U+10FFFF.
    if (b0 == 0xe0) low = 0xa0;
    if (b0 == 0xed) high = 0x9f;  // no surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    if (b0 == 0xf0) low = 0x90;
    if (b0 == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned b = at(i + k);
    if (b < low || b > high) return 0;
    // Only the second byte has a narrowed range.
    low = 0x80;
    high = 0xbf;
  }
  return length;
}

bool IsWellFormed(std::string_view text) {
  // ASCII runs are checked eight bytes at a time.
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    // The mask tests the top bit of all eight bytes, so byte order is irrelevant. On a hit i stays
    // put and the loop below rescans that word.
    if ((word & 0x8080808080808080ull) != 0) break;
    i += 8;
  }
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t length = WellFormedLength(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ReplaceIllFormed(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = WellFormedLength(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    out.append("\xEF\xBF\xBD");
    // Skip the maximal subpart: the lead byte and any continuation bytes that could follow it.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t skip = 1;
    if (b0 >= 0xc2 && b0 <= 0xf4) {
      std::size_t expected = b0 <= 0xdf ? 2 : b0 <= 0xef ? 3 : 4;
      // These bounds must match WellFormedLength. E2 82 41 skips two bytes for one U+FFFD and
      // keeps the 41; E0 80 stops at once, so each byte gets its own.
      unsigned low = (b0 == 0xe0) ? 0xa0 : (b0 == 0xf0) ? 0x90 : 0x80;
      unsigned high = (b0 == 0xed) ? 0x9f : (b0 == 0xf4) ? 0x8f : 0xbf;
      while (skip < expected && i + skip < text.size()) {
        const auto b = static_cast<unsigned char>(text[i + skip]);
        if (b < low || b > high) break;
        low = 0x80;
        high = 0xbf;
        ++skip;
      }
    }
    i += skip;
  }
  return out;
}

}  // namespace url::detail
