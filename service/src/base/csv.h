// CSV as RFC 4180 writes it: comma-separated, double-quoted where needed, CRLF line ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvel {

// One field, quoted when it holds a comma, a quote, a line break or surrounding spaces.
std::string csv_field(std::string_view value);
// A row of fields ended by CRLF.
std::string csv_row(const std::vector<std::string>& fields);
// Every row of a CSV text. Quoted fields may hold commas, quotes ("") and line breaks; LF and
// CRLF line ends are both read; a byte-order mark at the start is skipped.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

// Pence as a plain decimal amount: -1250 is "-12.50".
std::string pence_text(long long pence);

}  // namespace tarvel
