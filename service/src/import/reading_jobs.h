// PDF statements are read off the request threads, one at a time, by a worker of their own, each
// in a child process with a time limit (see pdf_in_child.h).
// The worker only reads bytes into a statement; the import's record is brought up to date by
// the next request that looks at it, so no database work happens off the request threads and
// a read that a restart cut short is simply started again.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "import/formats/statement.h"

namespace tarvel::import {

struct ReadingJob {
  std::mutex mutex;
  std::string progress;  // "Reading page 2 of 5…"
  bool finished = false;
  std::optional<Statement> statement;
  std::string error;  // set when the file could not be read
};

// Queues the bytes of a PDF for reading and answers the job (the running one when the import
// is already queued).
std::shared_ptr<ReadingJob> start_reading(const std::string& import_id, std::string bytes);
// The job of an import, or null when none is known (never started, or forgotten).
std::shared_ptr<ReadingJob> find_reading(const std::string& import_id);
void forget_reading(const std::string& import_id);
// How long one PDF may take to read (tests shorten it).
void set_pdf_read_time(std::chrono::milliseconds limit);

}  // namespace tarvel::import
