/*
 * Writes fields and rows as CSV, reads CSV text back into rows, and spells amounts of pence. The
 * reader makes one pass with two flags: in_quotes says that separators are plain text for now, and
 * row_started tells a row of empty fields from a blank line. Amounts use integer arithmetic alone,
 * so nothing is rounded.
 */
#include "base/csv.h"

#include <cstdio>

namespace tarvel {

std::string csv_field(std::string_view value) {
  bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos ||
               (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  return out + "\r\n";
}

std::vector<std::vector<std::string>> parse_csv(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool in_quotes = false, row_started = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_quotes) {
      if (c == '"') {
        // A doubled quote inside quotes stands for one, and the second is stepped over; a single
        // one ends the quoted part.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      in_quotes = true;
      row_started = true;
    } else if (c == ',') {
      row.push_back(std::move(field));
      field.clear();
      row_started = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // A blank line adds no row, while a lone comma gives two empty fields.
      if (row_started || !field.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
      }
      row.clear();
      field.clear();
      row_started = false;
    } else {
      field += c;
      row_started = true;
    }
  }
  // The last row may lack a line end, so it is added here.
  if (row_started || !field.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string pence_text(long long pence) {
  // Negating as unsigned also works for the lowest long long, whose positive value doesn't fit.
  // The sign is printed apart because -9 / 100 is 0 and would lose it.
  unsigned long long magnitude = pence < 0 ? 0ULL - static_cast<unsigned long long>(pence)
                                           : static_cast<unsigned long long>(pence);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", pence < 0 ? "-" : "", magnitude / 100,
                magnitude % 100);
  return buffer;
}

}  // namespace tarvel
