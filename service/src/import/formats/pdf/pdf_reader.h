// PDF statements: the text of each page (through poppler), the rows with their dates,
// descriptions, paid-out and paid-in or signed amounts and running balances, and the opening and
// closing balances printed on the statement.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "import/formats/statement.h"

namespace tarvel::import {

bool looks_like_pdf(std::string_view bytes);

// One word of a page and where it stands (points from the page's top left).
struct PageWord {
  std::string text;
  double x0 = 0, x1 = 0, y = 0;
};

// Called before each page is read: page number from 1, and the number of pages.
using PageProgress = std::function<void(int page, int pages)>;

// The words of every page, in reading order. Throws ReadError for a file poppler cannot open.
std::vector<std::vector<PageWord>> pdf_words(std::string_view bytes, const PageProgress& progress);
// The statement that the pages' words print. Throws ReadError.
Statement read_statement_words(const std::vector<std::vector<PageWord>>& pages);
// Both of the above.
Statement read_pdf(std::string_view bytes, const PageProgress& progress = {});

}  // namespace tarvel::import
