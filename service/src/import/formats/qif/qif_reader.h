// QIF statements: bank and card records (!Type:Bank, !Type:CCard) with their D, T, U, P, M
// and N fields, dates written day first or month first.
#pragma once

#include <string_view>

#include "import/formats/statement.h"

namespace tarvel::import {

bool looks_like_qif(std::string_view bytes);
Statement read_qif(std::string_view bytes);

}  // namespace tarvel::import
