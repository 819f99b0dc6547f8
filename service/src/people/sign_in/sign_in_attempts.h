// Browser sign-ins at the identity provider that wait for the provider to send the browser
// back: each one's PKCE verifier and where to go afterwards, kept in memory only, found by
// the attempt's state and taken at most once.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "people/oidc.h"

namespace tarvel {

struct SignInAttempt {
  std::string verifier;
  // The local path to go to once signed in.
  std::string return_to;
  // The redirect address sent to the provider, which the code exchange must repeat.
  std::string redirect_uri;
  // The SHA-256 of the value of the cookie that ties the attempt to the browser that began it.
  std::string browser_hash;
  bool signup = false;
  // The address the attempt was begun from.
  std::string client;
};

class SignInAttempts {
 public:
  using Clock = std::chrono::steady_clock;

  // Keeps at most `max_count` attempts (a new one drops the oldest), each for `life`, and at
  // most `max_per_client` from any one client address.
  SignInAttempts(std::size_t max_count, Clock::duration life,
                 std::size_t max_per_client = kMaxPerClient);

  // False, keeping nothing, when the attempt's client already has as many waiting as it may.
  bool add(const std::string& state, SignInAttempt attempt, Clock::time_point now = Clock::now());
  // The live attempt with this state, which is then forgotten; none when unknown or expired.
  std::optional<SignInAttempt> take(const std::string& state, Clock::time_point now = Clock::now());
  std::size_t size() const;

  // The identity provider's discovery document that sign-ins start from, kept for a while.
  DiscoveryCache& discovery() { return discovery_; }

  static constexpr std::size_t kMaxCount = 1000;
  // A person may have a few sign-ins open in tabs; a client that begins hundreds is refused
  // rather than let push out everyone else's.
  static constexpr std::size_t kMaxPerClient = 20;

 private:
  struct Entry {
    std::string state;
    SignInAttempt attempt;
    Clock::time_point made;
  };
  void drop_expired(Clock::time_point now);
  void drop(std::list<Entry>::iterator entry);

  const std::size_t max_count_;
  const Clock::duration life_;
  const std::size_t max_per_client_;
  mutable std::mutex mutex_;
  std::list<Entry> oldest_first_;
  std::unordered_map<std::string, std::list<Entry>::iterator> by_state_;
  std::unordered_map<std::string, std::size_t> per_client_;
  DiscoveryCache discovery_;
};

}  // namespace tarvel
