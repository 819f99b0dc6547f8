// The start-up thread: the application context is built on a thread of its own with a large
// stack, and the main thread waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace shell {

inline constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

// Runs `work` on a new thread with a `stack_size`-byte stack and joins it. false when the thread
// cannot be created (then `work` has not run).
bool RunOnStartupThread(const std::function<void()>& work,
                        std::size_t stack_size = kStartupStackSize);

}  // namespace shell
