#include "people/sign_in/sign_in_attempts.h"

namespace tarvel {

SignInAttempts::SignInAttempts(std::size_t max_count, Clock::duration life)
    : max_count_(max_count), life_(life) {}

void SignInAttempts::drop_expired(Clock::time_point now) {
  while (!oldest_first_.empty() && now - oldest_first_.front().made >= life_) {
    by_state_.erase(oldest_first_.front().state);
    oldest_first_.pop_front();
  }
}

void SignInAttempts::add(const std::string& state, SignInAttempt attempt, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  drop_expired(now);
  // Anyone may begin sign-ins without end; the oldest give way rather than memory.
  while (!oldest_first_.empty() && oldest_first_.size() >= max_count_) {
    by_state_.erase(oldest_first_.front().state);
    oldest_first_.pop_front();
  }
  if (auto same = by_state_.find(state); same != by_state_.end()) {
    oldest_first_.erase(same->second);
    by_state_.erase(same);
  }
  if (max_count_ == 0) return;
  oldest_first_.push_back({state, std::move(attempt), now});
  by_state_[state] = std::prev(oldest_first_.end());
}

std::optional<SignInAttempt> SignInAttempts::take(const std::string& state, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  drop_expired(now);
  auto found = by_state_.find(state);
  if (found == by_state_.end()) return std::nullopt;
  // Times taken on other threads may reach the list a little out of order, so the one found
  // is judged on its own time too.
  const bool live = now - found->second->made < life_;
  SignInAttempt attempt = std::move(found->second->attempt);
  oldest_first_.erase(found->second);
  by_state_.erase(found);
  if (!live) return std::nullopt;
  return attempt;
}

std::size_t SignInAttempts::size() const {
  std::lock_guard guard(mutex_);
  return oldest_first_.size();
}

}  // namespace tarvel
