// Turns at a shared resource, given in the order they were asked for: with many connections
// waiting for the database, none is passed over again and again (an ordinary mutex or
// semaphore lets a newcomer go first, and some requests then wait for seconds).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace tarvel {

class Turns {
 public:
  // `count` turns may be held at once.
  explicit Turns(std::size_t count) : free_(count) {}
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // Waits for a turn, after everyone who asked before.
  void take();
  // Gives the turn back; it goes to the longest waiting, if any.
  void give_back();
  // How many wait now (for tests).
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::condition_variable wake;
    bool has_turn = false;
  };
  mutable std::mutex mutex_;
  std::size_t free_;
  std::deque<Waiter*> queue_;
};

// Holds a turn while it lives.
class Turn {
 public:
  explicit Turn(Turns& turns) : turns_(turns) { turns_.take(); }
  ~Turn() { turns_.give_back(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  Turns& turns_;
};

}  // namespace tarvel
