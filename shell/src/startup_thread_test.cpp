#include "startup_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace shell {
namespace {

TEST(StartupThread, RunsTheWorkOnAnotherThreadWithAnEightMebibyteStackAndJoins) {
  std::size_t stack = 0;
  std::thread::id worker;
  ASSERT_TRUE(RunOnStartupThread([&] {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    worker = std::this_thread::get_id();
  }));
  // Joined: the results are there once it returns.
  EXPECT_GE(stack, std::size_t{8388608});
  EXPECT_LT(stack, std::size_t{2 * 8388608});
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(StartupThread, FailsWithoutRunningWhenTheThreadCannotBeMade) {
  bool ran = false;
  // No system gives a thread a stack of this size.
  EXPECT_FALSE(RunOnStartupThread([&] { ran = true; }, std::size_t{1} << 62));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace shell
