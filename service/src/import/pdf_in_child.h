// Reading a PDF statement in a child process with a time limit. poppler cannot be interrupted
// while it works through a page, and a small file can hold millions of drawing operators: read
// in the service itself, such a file would keep its reader (and every PDF queued after it) busy
// for minutes. The child is killed when the time is up or the service stops.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "import/formats/pdf/pdf_reader.h"

namespace tarvel::import {

// How long one PDF may take to read.
inline constexpr std::chrono::seconds kPdfReadTime{30};
inline constexpr const char* kPdfTooSlow =
    "This PDF took too long to read: it holds far more than a bank statement's text. Export the "
    "statement from your bank again, or as a CSV file.";

// Reads the statement as read_pdf does, with `progress` called in this process before each
// page; throws ReadError as read_pdf does, and also when the time runs out or `stopping` says
// the service stops. `page_delay` slows each page down (for tests of a slow read).
Statement read_pdf_in_child(std::string_view bytes, const PageProgress& progress,
                            std::chrono::milliseconds time_limit,
                            const std::function<bool()>& stopping,
                            std::chrono::milliseconds page_delay = {});

}  // namespace tarvel::import
