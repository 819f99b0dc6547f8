// Content types of packaged files: binary signatures first, then the path's suffix.
#include <array>
#include <string_view>

#include "assets.h"

namespace assets {
namespace {

// A file matches when `magic` stands at `offset`. The magics need the sv suffix because some hold
// zero bytes: built from a plain literal, the icon's would end at its first byte, be empty and
// match every file.
struct Signature {
  std::size_t offset;
  std::string_view magic;
  std::string_view type;
};

using namespace std::string_view_literals;

// Only signatures long enough that no text file starts with them by chance.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"sv},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"sv},
    Signature{0, "GIF87a"sv, "image/gif"sv},
    Signature{0, "GIF89a"sv, "image/gif"sv},
    Signature{8, "WEBP"sv, "image/webp"sv},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"sv},
    Signature{0, "%PDF-"sv, "application/pdf"sv},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"sv},  // TrueType
    Signature{0, "OTTO"sv, "application/font-sfnt"sv},                  // OpenType (CFF)
    Signature{0, "wOFF"sv, "font/woff"sv},
    Signature{0, "wOF2"sv, "font/woff2"sv},
    Signature{0, "\0asm"sv, "application/wasm"sv},
    Signature{4, "ftypisom"sv, "video/mp4"sv},
    Signature{4, "ftypmp42"sv, "video/mp4"sv},
};

struct SuffixType {
  std::string_view suffix;
  std::string_view type;
};

// Suffixes are stored without the dot and compared exactly, so upper case does not match.
constexpr std::array kSuffixes{
    SuffixType{"bin", "application/octet-stream"},
    SuffixType{"css", "text/css"},
    SuffixType{"less", "text/css"},
    SuffixType{"sass", "text/css"},
    SuffixType{"styl", "text/css"},
    SuffixType{"csv", "text/csv"},
    SuffixType{"html", "text/html"},
    SuffixType{"ico", "image/vnd.microsoft.icon"},
    SuffixType{"js", "text/javascript"},
    SuffixType{"mjs", "text/javascript"},
    SuffixType{"json", "application/json"},
    SuffixType{"jsonld", "application/ld+json"},
    SuffixType{"mp4", "video/mp4"},
    SuffixType{"rtf", "application/rtf"},
    SuffixType{"svg", "image/svg+xml"},
    SuffixType{"txt", "text/plain"},
};

}  // namespace

// The first matching entry wins. The length is tested before substr, which throws when the offset
// lies past the end; "WEBP" at offset 8 therefore needs at least 12 bytes.
std::optional<std::string_view> sniff_content_type(std::string_view bytes) {
  for (const Signature& signature : kSignatures) {
    if (bytes.size() >= signature.offset + signature.magic.size() &&
        bytes.substr(signature.offset, signature.magic.size()) == signature.magic) {
      // WebP is a RIFF container; the form type at offset 8 alone is not enough.
      if (signature.type == "image/webp" && !bytes.starts_with("RIFF")) continue;
      return signature.type;
    }
  }
  return std::nullopt;
}

// Takes the text after the last dot of the whole path, not of its last segment: "/a.tar.css" gives
// "css", but "/v1.js/page" gives "js/page", which no entry has. A path without a dot is compared
// whole, so "/js" is not taken for a script.
std::string_view content_type_for_suffix(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::string_view suffix = dot == std::string_view::npos ? path : path.substr(dot + 1);
  for (const SuffixType& entry : kSuffixes) {
    if (entry.suffix == suffix) return entry.type;
  }
  return "text/html";
}

// The bytes are looked at first, so a PNG stored as "/img/icon.txt" is still "image/png". A client
// route such as "/settings", answered with a page, has neither signature nor suffix and ends as
// "text/html".
std::string_view content_type(std::string_view path, std::string_view bytes) {
  if (!path.ends_with(".svg")) {
    if (auto sniffed = sniff_content_type(bytes)) return *sniffed;
  }
  return content_type_for_suffix(path);
}

}  // namespace assets
