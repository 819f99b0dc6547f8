#include "idna.h"

#include <unicode/uidna.h>

#include <vector>

#include "utf8.h"

namespace url::detail {
namespace {

const UIDNA* Uts46() {
  // Opened once; ICU's UTS #46 object is immutable and safe to share between threads.
  static const UIDNA* const idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    const uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                             UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
    UIDNA* opened = uidna_openUTS46(options, &error);
    return U_SUCCESS(error) ? opened : nullptr;
  }();
  return idna;
}

// ICU always checks hyphens and lengths; the URL host rules switch those checks off.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ICU 72 carries the UTS #46 table of Unicode 15; these code points changed status in Unicode 16
// (capital letters that are now lower-cased, fillers and format characters that are now ignored,
// compatibility ideographs that now map to their decompositions). Returns 0 for an ignored one.
char32_t NewerMapping(char32_t c) {
  if (c >= 0x10a0 && c <= 0x10c5) return c + 0x1c60;  // Georgian capitals to Nuskhuri
  if (c >= 0x1d173 && c <= 0x1d17a) return 0;         // musical formatting controls
  switch (c) {
    case 0x04c0:
      return 0x04cf;
    case 0x10c7:
      return 0x2d27;
    case 0x10cd:
      return 0x2d2d;
    case 0x115f:
    case 0x1160:
    case 0x3164:
    case 0xffa0:
      return 0;  // Hangul fillers
    case 0x17b4:
    case 0x17b5:
      return 0;  // Khmer inherent vowels
    case 0x1e9e:
      return 0x00df;
    case 0x2132:
      return 0x214e;
    case 0x2183:
      return 0x2184;
    case 0x2f868:
      return 0x36fc;
    case 0x2f874:
      return 0x5f53;
    case 0x2f91f:
      return 0x243ab;
    case 0x2f95f:
      return 0x7aee;
    case 0x2f9bf:
      return 0x45d7;
    default:
      return c;
  }
}

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

// domain with the newer mappings applied; ill-formed bytes pass through for ICU to reject.
std::string ApplyNewerMappings(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    const std::size_t length = WellFormedLength(domain, i);
    if (length <= 1) {
      out.push_back(domain[i++]);
      continue;
    }
    const auto byte = [&](std::size_t k) { return static_cast<char32_t>(domain[i + k]) & 0x3f; };
    const auto lead = static_cast<unsigned char>(domain[i]);
    char32_t c = length == 2 ? ((lead & 0x1fu) << 6) | byte(1)
                 : length == 3
                     ? ((lead & 0x0fu) << 12) | (byte(1) << 6) | byte(2)
                     : ((lead & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    const char32_t mapped = NewerMapping(c);
    if (mapped == c) {
      out.append(domain.substr(i, length));
    } else if (mapped != 0) {
      AppendUtf8(mapped, out);
    }
    i += length;
  }
  return out;
}

}  // namespace

bool DomainToAscii(std::string_view domain, std::string& out) {
  const UIDNA* idna = Uts46();
  if (idna == nullptr || domain.size() > 0x7fffffff / 4) return false;
  const std::string mapped = ApplyNewerMappings(domain);
  domain = mapped;
  const auto length = static_cast<int32_t>(domain.size());
  char stack[256];
  std::vector<char> heap;
  char* dest = stack;
  int32_t capacity = sizeof stack;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode error = U_ZERO_ERROR;
    const int32_t written =
        uidna_nameToASCII_UTF8(idna, domain.data(), length, dest, capacity, &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      heap.resize(static_cast<std::size_t>(written) + 1);
      dest = heap.data();
      capacity = written + 1;
      continue;
    }
    if (U_FAILURE(error) || (info.errors & ~kIgnoredErrors) != 0) return false;
    out.assign(dest, static_cast<std::size_t>(written));
    return true;
  }
  return false;
}

}  // namespace url::detail
