// OFX statements: 1.x (SGML, leaf tags left unclosed) and 2.x (XML), and QFX, which is OFX
// with a few tags of Quicken's own.
#pragma once

#include <string_view>

#include "import/formats/statement.h"

namespace tarvel::import {

// True when the bytes start like an OFX or QFX file.
bool looks_like_ofx(std::string_view bytes);
// The transactions with their FITIDs, and the ledger balance and its date. Throws ReadError.
Statement read_ofx(std::string_view bytes);

}  // namespace tarvel::import
