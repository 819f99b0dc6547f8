#include "people/sign_in/sign_in_attempts.h"

namespace tarvel {

SignInAttempts::SignInAttempts(std::size_t max_count, Clock::duration life,
                               std::size_t max_per_client)
    : max_count_(max_count), life_(life), max_per_client_(max_per_client) {}

void SignInAttempts::drop(std::list<Entry>::iterator entry) {
  if (auto count = per_client_.find(entry->attempt.client);
      count != per_client_.end() && --count->second == 0) {
    per_client_.erase(count);
  }
  by_state_.erase(entry->state);
  oldest_first_.erase(entry);
}

void SignInAttempts::drop_expired(Clock::time_point now) {
  while (!oldest_first_.empty() && now - oldest_first_.front().made >= life_) {
    drop(oldest_first_.begin());
  }
}

bool SignInAttempts::add(const std::string& state, SignInAttempt attempt, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  drop_expired(now);
  if (auto same = by_state_.find(state); same != by_state_.end()) drop(same->second);
  if (auto count = per_client_.find(attempt.client);
      count != per_client_.end() && count->second >= max_per_client_) {
    return false;
  }
  // Many clients together may still begin sign-ins without end; the oldest give way rather
  // than memory.
  while (!oldest_first_.empty() && oldest_first_.size() >= max_count_) {
    drop(oldest_first_.begin());
  }
  if (max_count_ == 0 || max_per_client_ == 0) return false;
  ++per_client_[attempt.client];
  oldest_first_.push_back({state, std::move(attempt), now});
  by_state_[state] = std::prev(oldest_first_.end());
  return true;
}

std::optional<SignInAttempt> SignInAttempts::take(const std::string& state, Clock::time_point now) {
  std::lock_guard guard(mutex_);
  drop_expired(now);
  auto found = by_state_.find(state);
  if (found == by_state_.end()) return std::nullopt;
  // Times taken on other threads may reach the list a little out of order, so the one found
  // is judged on its own time too.
  const bool live = now - found->second->made < life_;
  SignInAttempt attempt = found->second->attempt;
  drop(found->second);
  if (!live) return std::nullopt;
  return attempt;
}

std::size_t SignInAttempts::size() const {
  std::lock_guard guard(mutex_);
  return oldest_first_.size();
}

}  // namespace tarvel
