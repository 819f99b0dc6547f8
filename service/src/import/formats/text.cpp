/*
 * Holds the text handling that statement readers share: decoding bytes to UTF-8, trimming, and
 * reading dates and amounts in the many ways banks print them. A reader first decodes the file,
 * then lets the guessing functions look at a whole column to settle the date order or decimal
 * mark, and passes that choice to read_date or read_amount for each cell. Failure comes back as an
 * empty optional or a status, not as an exception, so the caller words the error. The functions
 * keep no state between calls.
 */
#include "import/formats/text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "import/formats/statement.h"

namespace tarvel::import {

namespace {

// Windows-1252's characters for bytes 0x80 to 0x9F (0 where the code page has none).
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, which is enough because to_utf8 passes nothing above U+FFFD; a
// character past U+FFFF would need a fourth byte. The euro sign, U+20AC, becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Empty text is not a number, so a caller never converts an empty part to 0.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Makes no checks of its own: callers pass digits only, and at most four of them, so the sum can't
// overflow.
int to_int(std::string_view s) {
  int n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};

// 1 to 12 for a month's name or its first three (or more) letters, else 0.
int month_number(std::string_view word) {
  if (word.size() < 3) return 0;
  std::string w = lower(word);
  static const std::array<const char*, 12> kFull = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  // Only the three-letter form, the full name and "sept" match; "marc" gives 0.
  for (std::size_t i = 0; i < 12; ++i) {
    if (w == kMonths[i] || w == kFull[i] || (w == "sept" && i == 8)) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::optional<Date> make_date(int year, int month, int day) {
  // Two-digit years from 00 to 69 fall in the 2000s and 70 to 99 in the 1900s: 69 is 2069, 70 is
  // 1970.
  if (year < 100) year += year < 70 ? 2000 : 1900;
  if (year < 1970 || year > 2199) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(year),
                                  std::chrono::month(static_cast<unsigned>(month)),
                                  std::chrono::day(static_cast<unsigned>(day))};
  // ok() refuses days such as 31 April. The plain range tests are needed as well, because chrono's
  // day and month types don't reliably keep a number above 255: a day of 2305 might otherwise pass
  // as a valid one.
  if (month < 1 || month > 12 || day < 1 || day > 31 || !ymd.ok()) return std::nullopt;
  return Date{year, month, day};
}

// The date part of a cell: a time ("14:05", "T14:05:00", "2:05 PM") after it is cut off.
std::string_view date_part(std::string_view text) {
  std::size_t t = text.find('T');
  // The T stands at 8 after a compact date (20250304T14) and at 10 after a dashed one
  // (2025-03-04T14:05). The digit required after it shows that a time follows.
  if (t == 8 || t == 10) {
    if (t + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[t + 1]))) {
      return text.substr(0, t);
    }
  }
  std::size_t colon = text.find(':');
  if (colon != std::string_view::npos) {
    // Cutting at the last space before the first colon also drops what follows the time: "4 Mar
    // 2025 2:05 PM" leaves "4 Mar 2025".
    std::size_t cut = text.rfind(' ', colon);
    if (cut == std::string_view::npos) return text;
    return text.substr(0, cut);
  }
  return text;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, n = bytes.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // The high bits of the first byte give the length of the sequence. A continuation byte in
    // first place, or a byte from 0xF8 up, gives 0 and is refused, as is a sequence that the end
    // of the text cuts short.
    std::size_t len = c < 0x80         ? 1
                      : (c >> 5) == 6  ? 2
                      : (c >> 4) == 14 ? 3
                      : (c >> 3) == 30 ? 4
                                       : 0;
    if (len == 0 || i + len > n) return false;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(bytes[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode's end are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
      return false;
    }
    i += len;
  }
  return true;
}

// The decision is made for the whole text: one invalid sequence and every byte is read as
// Windows-1252. Bytes from 0xA0 up have the same number in Unicode, so a pound sign stored as A3
// comes out as C2 A3; bytes with no character become U+FFFD.
std::string to_utf8(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      char32_t mapped = kCp1252High[c - 0x80];
      append_utf8(out, mapped ? mapped : 0xFFFD);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// Judges the first 8192 bytes. One zero byte is enough, which also catches plain English text in
// UTF-16. Otherwise more than one control character in twenty is needed: in 100 bytes, 5 pass and
// 6 don't.
bool looks_binary(std::string_view bytes) {
  std::size_t look = std::min<std::size_t>(bytes.size(), 8192), control = 0;
  for (std::size_t i = 0; i < look; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == 0) return true;
    if (c < 0x20 && !is_space(c) && c != '\f') ++control;
  }
  return look > 0 && control * 20 > look;
}

std::string trim(std::string_view text) {
  // Gives the number of bytes to skip at i: 1 for a plain space, 2 for a UTF-8 non-breaking space,
  // 0 for anything to keep.
  auto is_trimmed = [&](std::size_t i) {
    if (is_space(static_cast<unsigned char>(text[i]))) return std::size_t{1};
    if (text.compare(i, 2, "\xC2\xA0") == 0) return std::size_t{2};
    return std::size_t{0};
  };
  std::size_t b = 0, e = text.size();
  while (b < e) {
    std::size_t k = is_trimmed(b);
    if (!k) break;
    b += k;
  }
  while (e > b) {
    if (is_space(static_cast<unsigned char>(text[e - 1]))) {
      --e;
    } else if (e - b >= 2 && text.compare(e - 2, 2, "\xC2\xA0") == 0) {
      e -= 2;
    } else {
      break;
    }
  }
  return std::string(text.substr(b, e - b));
}

// Works byte by byte and keeps the length, so a position in the result is the same position in the
// original. read_qif relies on this to take a type name in its own spelling.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

const char* date_order_name(DateOrder order) {
  switch (order) {
    case DateOrder::kMDY:
      return "MDY";
    case DateOrder::kYMD:
      return "YMD";
    default:
      return "DMY";
  }
}

std::optional<DateOrder> date_order_from(std::string_view name) {
  if (name == "DMY") return DateOrder::kDMY;
  if (name == "MDY") return DateOrder::kMDY;
  if (name == "YMD") return DateOrder::kYMD;
  return std::nullopt;
}

// Splits the cell into three parts and decides which is the year, month and day. The order given
// matters only for three numbers that don't start with a four-digit year; a compact date, a named
// month or a leading year settles the matter alone.
std::optional<Date> read_date(std::string_view raw, DateOrder order) {
  std::string text = trim(raw);
  if (text.empty() || text.size() > 40) return std::nullopt;
  std::string_view view = date_part(text);
  // Compact forms: 20250304 (year first, as OFX and many exports write it).
  if (view.size() == 8 && all_digits(view)) {
    return make_date(to_int(view.substr(0, 4)), to_int(view.substr(4, 2)),
                     to_int(view.substr(6, 2)));
  }
  // A run of separators counts as one, and they may be mixed: "4 Mar, 2025" gives three parts.
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i < view.size()) {
    while (i < view.size() && (view[i] == '/' || view[i] == '-' || view[i] == '.' ||
                               view[i] == ' ' || view[i] == ',' || view[i] == '\'')) {
      ++i;
    }
    std::size_t start = i;
    while (i < view.size() && !(view[i] == '/' || view[i] == '-' || view[i] == '.' ||
                                view[i] == ' ' || view[i] == ',' || view[i] == '\'')) {
      ++i;
    }
    if (i > start) parts.push_back(view.substr(start, i - start));
  }
  // A weekday name in front ("Tue 4 Mar 2025") says nothing more.
  if (parts.size() == 4 && !all_digits(parts[0]) && month_number(parts[0]) == 0) {
    parts.erase(parts.begin());
  }
  if (parts.size() != 3) return std::nullopt;
  // Ordinals such as "4th".
  for (auto& p : parts) {
    // The leading digit is required so that "August" doesn't lose its "st".
    if (p.size() > 2 && std::isdigit(static_cast<unsigned char>(p[0]))) {
      std::string_view tail = p.substr(p.size() - 2);
      if (tail == "st" || tail == "nd" || tail == "rd" || tail == "th") p.remove_suffix(2);
    }
  }
  // At most one part may be a word, and it must be a month.
  int named = -1;
  for (int k = 0; k < 3; ++k) {
    if (!all_digits(parts[k])) {
      if (named >= 0 || month_number(parts[k]) == 0) return std::nullopt;
      named = k;
    }
  }
  for (auto& p : parts) {
    // This also keeps every number within what to_int can hold.
    if (p.size() > 4 && all_digits(p)) return std::nullopt;
  }
  if (named >= 0) {
    int month = month_number(parts[named]);
    std::vector<std::string_view> nums;
    for (int k = 0; k < 3; ++k) {
      if (k != named) nums.push_back(parts[k]);
    }
    // "2025 Mar 04", "4 Mar 2025", "Mar 4 2025": a four-digit number is the year, else the
    // last number is.
    if (nums[0].size() == 4) return make_date(to_int(nums[0]), month, to_int(nums[1]));
    // "4 Mar 2025" and "Mar 4 2025" both leave 4 and 2025 here, so the day comes first in either
    // case.
    if (nums[0].size() > 2) return std::nullopt;
    return make_date(to_int(nums[1]), month, to_int(nums[0]));
  }
  if (parts[0].size() == 4) {
    if (parts[1].size() > 2 || parts[2].size() > 2) return std::nullopt;
    return make_date(to_int(parts[0]), to_int(parts[1]), to_int(parts[2]));
  }
  if (parts[0].size() > 2 || parts[1].size() > 2 || parts[2].size() == 3) return std::nullopt;
  int a = to_int(parts[0]), b = to_int(parts[1]), c = to_int(parts[2]);
  switch (order) {
    case DateOrder::kMDY:
      return make_date(c, a, b);
    case DateOrder::kYMD:
      // The first part has at most two digits at this point, so a four-digit last part must be the
      // year and the date isn't year first. Without this, 03/04/2025 would count as readable in
      // that order too.
      if (parts[2].size() == 4) return std::nullopt;
      return make_date(a, b, c);
    default:
      return make_date(c, b, a);
  }
}

// Tries each order on the whole column and takes the one that reads the most dates. Day first is
// tried first and wins ties, with ambiguous set when the choice could change a date.
OrderGuess guess_date_order(const std::vector<std::string>& dates) {
  // Year first when every date starts with its four-digit year.
  bool year_first = false;
  for (const auto& raw : dates) {
    std::string d = trim(raw);
    if (d.empty()) continue;
    year_first = d.size() >= 4 && all_digits(std::string_view(d).substr(0, 4));
    // One date without a leading year settles it. Blank cells are passed over, and a column of
    // blanks stays false.
    if (!year_first) break;
  }
  if (year_first) {
    int readable = 0;
    for (const auto& d : dates) readable += read_date(d, DateOrder::kYMD) ? 1 : 0;
    return {DateOrder::kYMD, readable, false};
  }
  OrderGuess best;
  // Starting below zero lets day first take the place even when it reads nothing.
  best.readable = -1;
  for (DateOrder order : {DateOrder::kDMY, DateOrder::kMDY, DateOrder::kYMD}) {
    int readable = 0;
    for (const auto& d : dates) {
      if (read_date(d, order)) ++readable;
    }
    if (readable > best.readable) {
      // A better order clears any earlier tie. With 13/04/2025 and 03/04/2025, day first reads two
      // and month first one, so there is no doubt left.
      best = {order, readable, false};
    } else if (readable == best.readable && readable > 0) {
      best.ambiguous = true;
    }
  }
  // Dates that only a year-first form reads are read the same by all three (four-digit
  // years go first whatever the order), so that is no doubt.
  if (best.ambiguous) {
    bool any_numeric_day_month = false;
    for (const auto& d : dates) {
      auto dmy = read_date(d, DateOrder::kDMY), mdy = read_date(d, DateOrder::kMDY);
      // 03/04/2025 is 3 April or 4 March and leaves a real doubt; 05/05/2025 and "4 Mar 2025" read
      // the same both ways and leave none.
      if (dmy && mdy && (dmy->day != mdy->day || dmy->month != mdy->month)) {
        any_numeric_day_month = true;
        break;
      }
    }
    best.ambiguous = any_numeric_day_month;
  }
  return best;
}

// Each cell votes by its last mark, if one or two digits follow it. "1.234,56" votes for the
// comma; "1,234" doesn't vote, as three digits may be a thousands group. The comma wins only if no
// cell votes for the point.
char guess_decimal_mark(const std::vector<std::string>& cells) {
  int comma = 0, point = 0;
  for (const auto& raw : cells) {
    std::string cell = trim(raw);
    while (!cell.empty() && !std::isdigit(static_cast<unsigned char>(cell.back()))) cell.pop_back();
    std::size_t c = cell.rfind(','), p = cell.rfind('.');
    if (c != std::string::npos && (p == std::string::npos || c > p) && cell.size() - c - 1 <= 2 &&
        cell.size() - c - 1 >= 1) {
      ++comma;
    }
    if (p != std::string::npos && (c == std::string::npos || p > c) && cell.size() - p - 1 <= 2 &&
        cell.size() - p - 1 >= 1) {
      ++point;
    }
  }
  return comma > 0 && point == 0 ? ',' : '.';
}

// Reads one printed amount into pence, taking off the marks around the number and then walking
// what is left character by character. For example, "£1,234.5 DR" loses its suffix, gathers 1234
// and 5, pads the pence to 50 and gives -123450.
Amount read_amount(std::string_view raw, char decimal_mark) {
  std::string text = trim(raw);
  Amount out;
  if (text.empty()) return out;
  // Set before any parsing, so that every early return below reports failure; only the end of the
  // function sets kOk. A blank cell has already left with the default status.
  out.status = Amount::kInvalid;
  if (text.size() > 64) return out;
  bool negative = false;
  std::string t = lower(text);
  auto strip_suffix = [&](std::string_view suffix) {
    // The text must be longer than the suffix, so a cell holding only "CR" keeps it and is refused
    // as having no digits.
    if (t.size() > suffix.size() &&
        t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0) {
      t.resize(t.size() - suffix.size());
      t = trim(t);
      return true;
    }
    return false;
  };
  bool credit_mark = strip_suffix("cr");
  bool debit_mark = !credit_mark && (strip_suffix("dr") || strip_suffix("od"));
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    negative = true;
    t = trim(std::string_view(t).substr(1, t.size() - 2));
  }
  std::string digits;
  int signs = 0;
  bool seen_mark = false, seen_digit = false;
  int decimals = 0;
  std::string frac;
  for (std::size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      seen_digit = true;
      if (seen_mark) {
        frac += c;
        ++decimals;
      } else {
        digits += c;
      }
    } else if (c == decimal_mark) {
      if (seen_mark) return out;
      seen_mark = true;
    } else if (c == '-' || c == '+') {
      // A sign stands before or after the number, never inside it.
      bool before = !seen_digit, after = true;
      // Looks for a digit further on: "12.30-" is a trailing minus and is accepted, while "12-34"
      // is refused.
      for (std::size_t k = i + 1; k < t.size(); ++k) {
        if (std::isdigit(static_cast<unsigned char>(t[k]))) after = false;
      }
      if (!before && !after) return out;
      if (++signs > 1) return out;
      if (c == '-') negative = !negative;
    } else if ((c == ',' || c == '.' || c == ' ' || c == '\'') && !seen_mark && seen_digit) {
      // A thousands separator.
    } else if (t.compare(i, 2, "\xC2\xA3") == 0 || t.compare(i, 2, "\xC2\xA0") == 0) {
      ++i;  // "£" or a non-breaking space
    } else if (t.compare(i, 3, "\xE2\x82\xAC") == 0 || t.compare(i, 3, "\xE2\x88\x92") == 0) {
      // The third byte tells the two apart: the euro sign is skipped, the minus sign changes the
      // sign.
      if (t[i + 2] == '\x92') {  // U+2212 minus sign
        if (++signs > 1) return out;
        negative = !negative;
      }
      i += 2;
    } else if (c == '$' || c == ' ') {
    } else if (t.compare(i, 3, "gbp") == 0) {
      i += 2;
    } else {
      return out;
    }
  }
  if (!seen_digit) return out;
  // Pence beyond two decimals must be zeros ("12.500").
  for (std::size_t k = 2; k < frac.size(); ++k) {
    if (frac[k] != '0') return out;
  }
  (void)decimals;
  // Pads or cuts to exactly two digits: "5" becomes "50" and no decimals become "00".
  frac.resize(2, '0');
  // Leading zeros go first, so that they don't count towards the length limit below.
  std::size_t lead = digits.find_first_not_of('0');
  digits = lead == std::string::npos ? "" : digits.substr(lead);
  // Twelve digits of pounds make at most fourteen of pence, which fits in 64 bits, so the exact
  // limit can be tested after the sum. Exactly ten billion pounds is still accepted.
  if (digits.size() > 12) {
    out.too_large = true;
    return out;
  }
  std::int64_t pence = 0;
  for (char c : digits) pence = pence * 10 + (c - '0');
  pence = pence * 100 + (frac[0] - '0') * 10 + (frac[1] - '0');
  if (pence > kMaxStatementPence) {
    out.too_large = true;
    return out;
  }
  // Sets the sign rather than flipping it, so "-5.00 DR" stays money out.
  if (debit_mark) negative = true;
  out.status = Amount::kOk;
  out.pence = negative ? -pence : pence;
  return out;
}

// Formats pence for display: -123450 becomes −£1,234.50. The digits come from the absolute value,
// as the remainder of a negative number would carry its own minus sign.
std::string pounds(std::int64_t pence) {
  std::int64_t a = pence < 0 ? -pence : pence;
  std::string whole = std::to_string(a / 100), grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes wherever a multiple of three digits remains, except in front: 1234567 gets one
    // before the 2 and one before the 5.
    if (i && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  char cents[4];
  std::snprintf(cents, sizeof cents, "%02d", static_cast<int>(a % 100));
  // The minus sign the app shows everywhere, not a hyphen.
  return std::string(pence < 0 ? "\xE2\x88\x92" : "") + "\xC2\xA3" + grouped + "." + cents;
}

// Shortens "2025-03-04" to "4 Mar", leaving out the year. Text that isn't a date comes back
// unchanged.
std::string short_date(const std::string& iso) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto d = parse_date(iso);
  if (!d) return iso;
  return std::to_string(d->day) + " " + kMonths[d->month - 1];
}

}  // namespace tarvel::import
