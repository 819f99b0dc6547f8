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

}  // namespace tarvel::import::testing
