// Writes the weekly and month-end notes when they fall due: once at start (so a note missed
// while the service was stopped comes now) and then every few minutes, on a thread of its own
// that takes the writer's turn like any request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "store/db.h"

namespace tarvel {

class NoteSchedule {
 public:
  // Looks once before answering, then every `every`.
  explicit NoteSchedule(Db& db, std::chrono::milliseconds every = std::chrono::minutes(10));
  ~NoteSchedule();
  NoteSchedule(const NoteSchedule&) = delete;
  NoteSchedule& operator=(const NoteSchedule&) = delete;

 private:
  void look();

  Db& db_;
  std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarvel
