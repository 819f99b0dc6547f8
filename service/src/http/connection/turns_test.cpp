// Turns go to waiters in the order they came.
#include "http/connection/turns.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tarvel {
namespace {

TEST(TurnsTest, WaitersGetTheirTurnsInArrivalOrder) {
  Turns turns(1);
  turns.take();  // the resource is busy
  std::mutex order_mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  constexpr int kWaiters = 8;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      Turn turn(turns);
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    // The next one arrives only once this one is in line.
    while (turns.waiting() != static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  turns.give_back();
  for (auto& w : waiters) w.join();
  std::vector<int> expected(kWaiters);
  for (int i = 0; i < kWaiters; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(order, expected);
}

TEST(TurnsTest, SeveralTurnsAtOnce) {
  Turns turns(3);
  turns.take();
  turns.take();
  turns.take();
  EXPECT_EQ(turns.waiting(), 0u);
  std::thread fourth([&] { Turn turn(turns); });
  while (turns.waiting() != 1) std::this_thread::yield();
  turns.give_back();
  fourth.join();
  EXPECT_EQ(turns.waiting(), 0u);
}

}  // namespace
}  // namespace tarvel
