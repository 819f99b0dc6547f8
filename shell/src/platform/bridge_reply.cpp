// The one-shot answer of a bridge call (see platform.h).
#include <utility>

#include "platform/platform.h"

namespace platform {

BridgeReply::BridgeReply(Sink sink) : sink_(std::move(sink)) {}

// Setting the source's sink to null keeps its destructor from rejecting a call that now belongs to
// this reply.
BridgeReply::BridgeReply(BridgeReply&& other) noexcept
    : sink_(std::exchange(other.sink_, nullptr)) {}

BridgeReply& BridgeReply::operator=(BridgeReply&& other) noexcept {
  if (this != &other) {
    // The assignment would discard the sink held here, so its own call is rejected first.
    if (sink_) reject("The call was not answered.");
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

BridgeReply::~BridgeReply() {
  if (sink_) reject("The call was not answered.");
}

void BridgeReply::resolve(std::string json) {
  if (!sink_) return;
  // The sink is taken out before it runs, so a second answer, even from inside the sink, finds
  // sink_ empty.
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(true, std::move(json));
}

void BridgeReply::reject(std::string message) {
  if (!sink_) return;
  auto sink = std::move(sink_);
  sink_ = nullptr;
  sink(false, std::move(message));
}

}  // namespace platform
