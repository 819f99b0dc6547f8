/*
 * Sends the slot's single outcome, taking the promise out under the lock so that later deliveries
 * answer false.
 */
#include "signin/redirect_slot.h"

#include <utility>

namespace signin {

bool RedirectSlot::deliver(Outcome outcome) {
  std::lock_guard lock(mutex_);
  if (!sender_) return false;
  std::promise<Outcome> sender = std::move(*sender_);
  sender_.reset();
  sender.set_value(std::move(outcome));
  return true;
}

}  // namespace signin
