// Percent-encode sets of the URL parser and the encoder that applies them byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace url::detail {

using EncodeSet = std::array<bool, 256>;

constexpr EncodeSet MakeSet(std::string_view extra) {
  EncodeSet set{};
  for (int b = 0; b < 256; ++b) set[b] = b < 0x20 || b > 0x7e;
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

inline constexpr EncodeSet kC0ControlSet = MakeSet("");
inline constexpr EncodeSet kFragmentSet = MakeSet(" \"<>`");
inline constexpr EncodeSet kQuerySet = MakeSet(" \"#<>");
inline constexpr EncodeSet kSpecialQuerySet = MakeSet(" \"#<>'");
inline constexpr EncodeSet kPathSet = MakeSet(" \"#<>?^`{}");
inline constexpr EncodeSet kUserinfoSet = MakeSet(" \"#<>?^`{}/:;=@[\\]|");

inline void AppendEncoded(char c, const EncodeSet& set, std::string& out) {
  const auto b = static_cast<unsigned char>(c);
  if (!set[b]) {
    out.push_back(c);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char encoded[3] = {'%', kHex[b >> 4], kHex[b & 0xf]};
  out.append(encoded, 3);
}

// Appends text encoded with set, copying runs that need no encoding in one go.
inline void AppendEncoded(std::string_view text, const EncodeSet& set, std::string& out) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (set[static_cast<unsigned char>(text[i])]) {
      out.append(text.data() + run, i - run);
      AppendEncoded(text[i], set, out);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace url::detail
