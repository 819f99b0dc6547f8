#include "http/connection/turns.h"

namespace tarvel {

void Turns::take() {
  std::unique_lock lock(mutex_);
  if (free_ > 0 && queue_.empty()) {
    --free_;
    return;
  }
  Waiter me;
  queue_.push_back(&me);
  me.wake.wait(lock, [&] { return me.has_turn; });
}

void Turns::give_back() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    ++free_;
    return;
  }
  // The turn passes straight to the first in line, so nobody can take it in between.
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->has_turn = true;
  next->wake.notify_one();
}

std::size_t Turns::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace tarvel
