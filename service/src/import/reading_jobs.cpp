/*
 * Keeps one background thread that turns queued PDF bytes into statements, and a map from import
 * id to the job callers look at. A start puts the same shared job in the map and the queue; the
 * worker takes work in order and reads it with no lock held, then stores the outcome in the job.
 * One mutex guards the queue, map and stop flag, and every job has its own for its progress and
 * result, so looking into a job doesn't hold up the queue.
 */
#include "import/reading_jobs.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <thread>

#include "import/pdf_in_child.h"

namespace tarvel::import {

namespace {

// For tests of the page that shows an import being read: each page waits this long.
std::chrono::milliseconds page_delay() {
  const char* value = std::getenv("TARVEL_IMPORT_PAGE_DELAY_MS");
  // Text that isn't a number comes out of atoi as 0, which means no delay.
  return std::chrono::milliseconds(value ? std::atoi(value) : 0);
}

// Held as a plain count of milliseconds (30 s is 30000) so that one thread can set it while the
// worker loads it. The worker loads it as a read begins, so a change applies from the next file
// on.
std::atomic<std::chrono::milliseconds::rep> read_time_ms{
    std::chrono::duration_cast<std::chrono::milliseconds>(kPdfReadTime).count()};

class Reader {
 public:
  Reader() : worker_([this] { run(); }) {}
  ~Reader() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  std::shared_ptr<ReadingJob> start(const std::string& id, std::string bytes) {
    std::lock_guard lock(mutex_);
    auto& job = jobs_[id];
    // A finished job is answered here too, and the new bytes are dropped: reading the same id
    // again needs a forget first.
    if (job) return job;
    job = std::make_shared<ReadingJob>();
    job->progress = "Waiting to be read…";
    queue_.push_back({job, std::move(bytes)});
    wake_.notify_one();
    return job;
  }

  std::shared_ptr<ReadingJob> find(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    return it == jobs_.end() ? nullptr : it->second;
  }

  void forget(const std::string& id) {
    std::lock_guard lock(mutex_);
    // The queue and the worker hold the job by shared_ptr, so a read already queued or under way
    // still runs to its end.
    jobs_.erase(id);
  }

 private:
  struct Work {
    std::shared_ptr<ReadingJob> job;
    std::string bytes;
  };

  void run() {
    for (;;) {
      Work work;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Checked before the queue is touched, so work still waiting at shutdown is left unread.
        if (stopping_) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      std::optional<Statement> statement;
      std::string error;
      try {
        // In a child process with a time limit: a file that would take minutes to read ends
        // as unreadable, and the next file in the queue goes on.
        statement = read_pdf_in_child(
            work.bytes,
            [&](int page, int pages) {
              std::lock_guard lock(work.job->mutex);
              work.job->progress =
                  "Reading page " + std::to_string(page) + " of " + std::to_string(pages) + "…";
            },
            std::chrono::milliseconds(read_time_ms.load()),
            [this] {
              // Takes the queue's mutex, so run() must have let go of it before the read starts.
              std::lock_guard lock(mutex_);
              return stopping_;
            },
            page_delay());
      } catch (const ReadError& e) {
        error = e.what();
      } catch (const std::exception&) {
        error = "This PDF couldn't be read.";
      }
      std::lock_guard lock(work.job->mutex);
      work.job->statement = std::move(statement);
      work.job->error = std::move(error);
      // Set under the same lock as the statement and the error, so whoever sees it true while
      // holding the mutex sees the outcome as well.
      work.job->finished = true;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> queue_;
  std::map<std::string, std::shared_ptr<ReadingJob>> jobs_;
  bool stopping_ = false;
  // Declared last: members are built in this order, and the thread uses all the others as soon as
  // it starts.
  std::thread worker_;
};

Reader& reader() {
  static Reader instance;
  return instance;
}

}  // namespace

std::shared_ptr<ReadingJob> start_reading(const std::string& import_id, std::string bytes) {
  return reader().start(import_id, std::move(bytes));
}

std::shared_ptr<ReadingJob> find_reading(const std::string& import_id) {
  return reader().find(import_id);
}

void forget_reading(const std::string& import_id) { reader().forget(import_id); }

void set_pdf_read_time(std::chrono::milliseconds limit) { read_time_ms = limit.count(); }

}  // namespace tarvel::import
