// The redirect slot of one sign-in: the sender of its outcome, shared by the window's navigation
// policy and its destroyed handler. Whoever delivers an outcome takes the sender out first, so at
// most one outcome is ever sent.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>

namespace signin {

struct Outcome {
  bool ok = false;
  std::string text;  // the redirect address, or the failure's message
};

class RedirectSlot {
 public:
  RedirectSlot() = default;
  RedirectSlot(const RedirectSlot&) = delete;
  RedirectSlot& operator=(const RedirectSlot&) = delete;

  // The receiving end; taken once by the waiting call.
  std::future<Outcome> receiver() { return sender_->get_future(); }

  // Sends the outcome when the sender is still there; answers whether it was.
  bool deliver(Outcome outcome);

 private:
  std::mutex mutex_;
  std::optional<std::promise<Outcome>> sender_{std::in_place};
};

}  // namespace signin
