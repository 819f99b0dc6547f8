/*
 * Runs a callable on a new pthread with the given stack size and blocks until it has finished.
 */
#include "startup_thread.h"

#include <pthread.h>

namespace shell {
namespace {

void* Trampoline(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return nullptr;
}

}  // namespace

bool RunOnStartupThread(const std::function<void()>& work, std::size_t stack_size) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_t thread;
  // The thread gets the address of work, not a copy; the join below keeps the caller's object
  // alive meanwhile.
  const bool created = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                       pthread_create(&thread, &attributes, Trampoline,
                                      const_cast<std::function<void()>*>(&work)) == 0;
  pthread_attr_destroy(&attributes);
  if (created) pthread_join(thread, nullptr);
  return created;
}

}  // namespace shell
