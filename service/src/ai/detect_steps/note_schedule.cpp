/*
 * Looks for due notes on the constructing thread, then at intervals on thread_ until the
 * destructor sets stopping_ and joins.
 */
#include "ai/detect_steps/note_schedule.h"

#include <iostream>

#include "ai/detect_steps/detect_run.h"
#include "base/dates.h"

namespace tarvel {

NoteSchedule::NoteSchedule(Db& db, std::chrono::milliseconds every) : db_(db), every_(every) {
  look();
  thread_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, every_, [this] { return stopping_; })) {
      // Unlocked while looking, so the destructor can set stopping_ meanwhile.
      lock.unlock();
      look();
      lock.lock();
    }
  });
}

NoteSchedule::~NoteSchedule() {
  {
    // Without the mutex, the notify could fall between the thread's check of stopping_ and its
    // sleep, delaying the join by up to every_.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void NoteSchedule::look() {
  try {
    auto turn = db_.write();
    write_due_notes(db_, today());
  } catch (const std::exception& e) {
    // A note can wait for the next look; the service carries on.
    std::cerr << "Notes: " << e.what() << std::endl;
  }
}

}  // namespace tarvel
