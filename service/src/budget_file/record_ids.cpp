/*
 * Swaps record ids for new ones, keeping each pair in ids_ so that a repeated id finds its earlier
 * replacement. One scanner, id_at, decides what counts as an id, both for a whole value and at
 * each possible start inside longer text.
 */
#include "budget_file/record_ids.h"

#include "base/crypto.h"

namespace tarvel {

namespace {

constexpr std::size_t kHexDigits = 16;
constexpr std::size_t kLongestPrefix = 8;

bool lower(char c) { return c >= 'a' && c <= 'z'; }
bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool word(char c) {
  return lower(c) || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The length of the record id starting at `at` in `text`, or 0 when none starts there.
std::size_t id_at(std::string_view text, std::size_t at) {
  std::size_t i = at;
  while (i < text.size() && lower(text[i]) && i - at <= kLongestPrefix) ++i;
  // The scan may take nine letters, one over the limit, so that a prefix that is too long is
  // refused here rather than cut to eight.
  if (i == at || i - at > kLongestPrefix || i >= text.size() || text[i] != '_') return 0;
  std::size_t digits = i + 1;
  std::size_t end = digits;
  while (end < text.size() && hex(text[end]) && end - digits < kHexDigits) ++end;
  if (end - digits != kHexDigits) return 0;
  // The digit scan stops at 16, so a 17th digit or any other word character shows up only here.
  if (end < text.size() && word(text[end])) return 0;
  return end - at;
}

}  // namespace

bool RecordIds::is_record_id(std::string_view text) {
  return !text.empty() && id_at(text, 0) == text.size();
}

const std::string& RecordIds::id(const std::string& file_id) {
  auto it = ids_.find(file_id);
  if (it == ids_.end()) {
    it = ids_.emplace(file_id, new_id(file_id.substr(0, file_id.find('_')))).first;
  }
  return it->second;
}

std::string RecordIds::value(const std::string& text) {
  return is_record_id(text) ? id(text) : text;
}

std::string RecordIds::in_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // An id must start a word: in "REFt_…" the "t" follows "F", so it is copied as it is.
    std::size_t n = (i == 0 || !word(text[i - 1])) ? id_at(text, i) : 0;
    if (n > 0) {
      out += id(text.substr(i, n));
      i += n;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace tarvel
