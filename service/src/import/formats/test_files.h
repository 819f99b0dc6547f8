// For tests: the statement files in import/testdata/, and small PDF statements written by hand.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvel::import::testing {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TARVEL_IMPORT_TESTDATA) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A piece of text on a page, placed from the page's top left in points.
struct PdfText {
  double x = 0, y = 0;
  std::string text;
};

// A PDF with one A4 page per list, each text drawn in Helvetica at its place.
inline std::string tiny_pdf(const std::vector<std::vector<PdfText>>& pages) {
  std::vector<std::string> objects;
  const std::size_t n = pages.size();
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < n; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < n; ++i) {
    std::string content;
    for (const auto& t : pages[i]) {
      std::string escaped;
      for (char c : t.text) {
        if (c == '(' || c == ')' || c == '\\') escaped += '\\';
        escaped += c;
      }
      char pos[64];
      std::snprintf(pos, sizeof pos, "%.1f %.1f", t.x, 842 - t.y);
      content += "BT /F1 9 Tf " + std::string(pos) + " Td (" + escaped + ") Tj ET\n";
    }
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
        ">> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "endstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (auto off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A bank's PDF statement: a title, the period, the column headings, an opening balance, rows
// (date, description, paid out, paid in, balance; a date printed once per day) and a closing
// balance. Each row: {date or "", description, out or "", in or "", balance or ""}.
inline std::string statement_pdf(const std::vector<std::vector<std::string>>& rows,
                                 const std::string& opening, const std::string& closing,
                                 std::size_t rows_per_page = 40) {
  std::vector<std::vector<PdfText>> pages;
  for (std::size_t start = 0; start < rows.size() || pages.empty(); start += rows_per_page) {
    std::vector<PdfText> page;
    double y = 60;
    if (pages.empty()) {
      page.push_back({50, y, "Example Bank plc  Current account statement"});
      page.push_back({50, y += 14, "Statement period 1 March 2025 to 31 March 2025"});
    }
    y += 24;
    page.push_back({50, y, "Date"});
    page.push_back({120, y, "Description"});
    page.push_back({330, y, "Paid out"});
    page.push_back({410, y, "Paid in"});
    page.push_back({490, y, "Balance"});
    if (pages.empty() && !opening.empty()) {
      page.push_back({120, y += 14, "Opening balance"});
      page.push_back({490, y, opening});
    }
    for (std::size_t i = start; i < rows.size() && i < start + rows_per_page; ++i) {
      const auto& r = rows[i];
      y += 14;
      if (!r[0].empty()) page.push_back({50, y, r[0]});
      page.push_back({120, y, r[1]});
      if (!r[2].empty()) page.push_back({330, y, r[2]});
      if (!r[3].empty()) page.push_back({410, y, r[3]});
      if (!r[4].empty()) page.push_back({490, y, r[4]});
    }
    if (start + rows_per_page >= rows.size() && !closing.empty()) {
      page.push_back({120, y += 14, "Closing balance"});
      page.push_back({490, y, closing});
    }
    page.push_back({270, 800, "Page " + std::to_string(pages.size() + 1)});
    pages.push_back(std::move(page));
    if (rows.empty()) break;
  }
  return tiny_pdf(pages);
}

// A two-page current-account statement as UK banks print one: a summary of money out and in
// above the table, a balance carried forward at the foot of page 1 and brought forward at the
// top of page 2, the account's details and limits above page 2's table, a day whose rows run
// across the page break (its date printed once), totals under the last row, and no "closing
// balance" wording: the last balance carried forward is the closing one. Opening £1,000.00,
// out £1,535.43, in £2,000.00, closing £1,464.57 on 28 Nov 2026, nine rows.
inline std::string two_page_statement_pdf() {
  auto row = [](std::vector<PdfText>& page, double y, const std::string& date,
                const std::string& what, const std::string& out, const std::string& in,
                const std::string& balance) {
    if (!date.empty()) page.push_back({50, y, date});
    page.push_back({110, y, what});
    if (!out.empty()) page.push_back({330, y, out});
    if (!in.empty()) page.push_back({410, y, in});
    page.push_back({490, y, balance});
  };
  auto head = [](std::vector<PdfText>& page, double y) {
    page.push_back({50, y, "Date"});
    page.push_back({110, y, "Description"});
    page.push_back({330, y, "Paid out"});
    page.push_back({410, y, "Paid in"});
    page.push_back({490, y, "Balance"});
  };
  std::vector<PdfText> one{
      {50, 50, "Example Bank plc"},
      {50, 64, "Your Classic account statement"},
      {50, 78, "1 November 2026 to 28 November 2026"},
      {50, 100, "Money out"},
      {150, 100, "1,535.43"},
      {250, 100, "Money in"},
      {350, 100, "2,000.00"},
  };
  head(one, 130);
  one.push_back({110, 146, "Balance brought forward"});
  one.push_back({490, 146, "1,000.00"});
  row(one, 160, "01 Nov", "BGC ACME LTD SALARY", "", "2,000.00", "3,000.00");
  row(one, 174, "02 Nov", "DD OCTOPUS ENERGY", "85.00", "", "2,915.00");
  row(one, 188, "", "CARD TESCO STORES 2041", "42.17", "", "2,872.83");
  row(one, 202, "05 Nov", "SO RENT J LANDLORD", "950.00", "", "1,922.83");
  row(one, 216, "09 Nov", "CARD PRET A MANGER", "4.50", "", "1,918.33");
  one.push_back({110, 240, "Balance carried forward"});
  one.push_back({490, 240, "1,918.33"});
  one.push_back({50, 780, "Please tell us at once if anything looks wrong"});
  one.push_back({270, 800, "Page 1 of 2"});
  std::vector<PdfText> two{
      {50, 50, "Example Bank plc"},
      {50, 64, "Sort code 12-34-56  Account 12345678"},
      {50, 78, "Arranged overdraft limit"},
      {330, 78, "500.00"},
  };
  head(two, 110);
  two.push_back({110, 126, "Balance brought forward"});
  two.push_back({490, 126, "1,918.33"});
  row(two, 140, "", "CARD BOOTS 1123", "12.76", "", "1,905.57");
  row(two, 154, "16 Nov", "DD COUNCIL TAX LEEDS", "146.00", "", "1,759.57");
  row(two, 168, "20 Nov", "CARD SHELL GARAGE", "55.00", "", "1,704.57");
  row(two, 182, "28 Nov", "DD VIRGIN MEDIA", "240.00", "", "1,464.57");
  two.push_back({110, 206, "Total payments"});
  two.push_back({330, 206, "1,535.43"});
  two.push_back({410, 206, "2,000.00"});
  two.push_back({110, 220, "Balance carried forward"});
  two.push_back({490, 220, "1,464.57"});
  two.push_back({270, 800, "Page 2 of 2"});
  return tiny_pdf({one, two});
}

}  // namespace tarvel::import::testing
