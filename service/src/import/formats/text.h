// The small readers every statement format shares: text encodings, amounts and dates as banks
// write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/dates.h"

namespace tarvel::import {

// The bytes as UTF-8: a UTF-8 byte-order mark is dropped; bytes that are not valid UTF-8 are
// read as Windows-1252, which is what British banks' older exports use.
std::string to_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// True when the bytes hold NULs or many control characters: not a text file at all.
bool looks_binary(std::string_view bytes);
// Leading and trailing white space (and non-breaking spaces) removed.
std::string trim(std::string_view text);
std::string lower(std::string_view text);

// How a date's day, month and year are ordered when all three are numbers.
enum class DateOrder { kDMY, kMDY, kYMD };
const char* date_order_name(DateOrder order);
std::optional<DateOrder> date_order_from(std::string_view name);

// A date as a bank writes it: numbers separated by "/", "-", "." or spaces, or with the month
// as a name ("4 Mar 2025", "Mar 4, 2025", "04-MAR-25"), or compact "20250304"; a time after
// it is ignored and never moves the date. A four-digit first number is always the year.
std::optional<Date> read_date(std::string_view text, DateOrder order);
// The order that reads every one of the dates; day first when more than one does.
struct OrderGuess {
  DateOrder order = DateOrder::kDMY;
  int readable = 0;        // dates that order reads
  bool ambiguous = false;  // another order reads as many
};
OrderGuess guess_date_order(const std::vector<std::string>& dates);

// The decimal mark of a column of amounts: "," when some amount ends in a comma and one or two
// digits and none in a point and one or two digits.
char guess_decimal_mark(const std::vector<std::string>& cells);

// An amount: "£1,234.56", "-12.30", "12.30-", "(12.30)", "1.234,56" (with ',' as the mark),
// "12.30 CR", "12.30 DR". Empty text is `kEmpty`; anything else that is not an amount, or is
// beyond the service's limit, is `kInvalid`.
struct Amount {
  enum Status { kEmpty, kInvalid, kOk } status = kEmpty;
  std::int64_t pence = 0;
  bool too_large = false;
};
Amount read_amount(std::string_view text, char decimal_mark = '.');

// "£12.30", "−£12.30" (a minus sign) for messages, as the app shows amounts.
std::string pounds(std::int64_t pence);
// "16 Dec" for a YYYY-MM-DD date, as the app shows dates in sentences.
std::string short_date(const std::string& iso);

}  // namespace tarvel::import
