// Waiting browser sign-ins: each is taken once, only while it lives, and the oldest give way
// when too many wait.
#include "people/sign_in/sign_in_attempts.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

using namespace std::chrono_literals;

// The tests pass times counted from this fixed point to add and take, so expiry is checked to the
// second without any waiting.
const SignInAttempts::Clock::time_point kStart = SignInAttempts::Clock::time_point{} + 1h;

// Attempts made with the default client count against one per-client allowance, so a test that
// adds many must vary the address.
SignInAttempt attempt(const std::string& verifier, const std::string& client = "127.0.0.1") {
  return {verifier, "/#/plan", "http://127.0.0.1:8750/auth/callback", "hash", false, client};
}

TEST(SignInAttemptsTest, AnAttemptIsTakenOnceAndOnlyWhileItLives) {
  struct Case {
    const char* when;
    std::chrono::seconds after;
    bool found;
  };
  // An entry ends once its age reaches the life, so with 600 s the one aged 599 s is still found
  // and the one aged exactly 600 s is gone.
  for (const Case& c : {Case{"at once", 0s, true}, Case{"a second before its end", 599s, true},
                        Case{"at its end", 600s, false}, Case{"an hour later", 3600s, false}}) {
    SCOPED_TRACE(c.when);
    SignInAttempts attempts(10, 600s);
    attempts.add("state-1", attempt("verifier-1"), kStart);
    auto taken = attempts.take("state-1", kStart + c.after);
    ASSERT_EQ(taken.has_value(), c.found);
    if (taken) {
      EXPECT_EQ(taken->verifier, "verifier-1");
    }
    // Holds in every case: a live attempt was dropped by the first take, an ended one by the
    // expiry sweep that take runs before its lookup.
    EXPECT_FALSE(attempts.take("state-1", kStart + c.after)) << "taken twice";
    EXPECT_EQ(attempts.size(), 0u);
  }
}

TEST(SignInAttemptsTest, OnlyTheStateItWasMadeWithFindsAnAttempt) {
  SignInAttempts attempts(10, 600s);
  attempts.add("state-1", attempt("verifier-1"), kStart);
  attempts.add("state-2", attempt("verifier-2"), kStart);
  // States match exactly, so case and a trailing space matter. A miss drops nothing that is still
  // live, which is why both attempts can be taken afterwards.
  for (const char* state : {"", "state-3", "STATE-1", "state-1 "}) {
    EXPECT_FALSE(attempts.take(state, kStart)) << state;
  }
  EXPECT_EQ(attempts.take("state-2", kStart)->verifier, "verifier-2");
  EXPECT_EQ(attempts.take("state-1", kStart)->verifier, "verifier-1");
}

TEST(SignInAttemptsTest, PastTheLimitTheOldestGiveWay) {
  SignInAttempts attempts(3, 600s);
  // With room for three, adding state-3 drops state-0 and adding state-4 drops state-1, which
  // leaves 2, 3 and 4.
  for (int i = 0; i < 5; ++i) {
    attempts.add("state-" + std::to_string(i), attempt("verifier-" + std::to_string(i)),
                 kStart + std::chrono::seconds(i));
  }
  EXPECT_EQ(attempts.size(), 3u);
  // Far inside the 600 s life, so the two misses below come from the limit and not from expiry.
  const auto now = kStart + 10s;
  EXPECT_FALSE(attempts.take("state-0", now));
  EXPECT_FALSE(attempts.take("state-1", now));
  for (int i = 2; i < 5; ++i) {
    auto taken = attempts.take("state-" + std::to_string(i), now);
    ASSERT_TRUE(taken) << i;
    EXPECT_EQ(taken->verifier, "verifier-" + std::to_string(i));
  }
}

TEST(SignInAttemptsTest, OneClientCannotPushOutAnothersAttempts) {
  // Three for each client but ten overall: the total is never reached here, so a refusal can only
  // come from the client's own count.
  SignInAttempts attempts(10, 600s, 3);
  ASSERT_TRUE(attempts.add("theirs", attempt("verifier-theirs", "192.0.2.1"), kStart));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(attempts.add("mine-" + std::to_string(i), attempt("v", "192.0.2.9"), kStart));
  }
  // The fourth from the same client is refused; nothing else is dropped for it.
  EXPECT_FALSE(attempts.add("mine-3", attempt("v", "192.0.2.9"), kStart));
  // The other client's one and the three that were accepted.
  EXPECT_EQ(attempts.size(), 4u);
  EXPECT_FALSE(attempts.take("mine-3", kStart));
  // Taking (or the end of) one of them makes room for another.
  EXPECT_TRUE(attempts.take("mine-0", kStart));
  // The take brought the client's count from 3 down to 2, so this one fits and fills it again.
  EXPECT_TRUE(attempts.add("mine-4", attempt("v", "192.0.2.9"), kStart));
  EXPECT_EQ(attempts.take("theirs", kStart)->verifier, "verifier-theirs");
  // Once they have ended, the client may begin others.
  EXPECT_TRUE(attempts.add("mine-5", attempt("v", "192.0.2.9"), kStart + 600s));
}

TEST(SignInAttemptsTest, EndedAttemptsAreForgottenWhenOthersArrive) {
  SignInAttempts attempts(SignInAttempts::kMaxCount, 600s);
  // Each has its own address, because fifty from one client would be refused after kMaxPerClient.
  for (int i = 0; i < 50; ++i) {
    attempts.add("old-" + std::to_string(i), attempt("v", "192.0.2." + std::to_string(i)), kStart);
  }
  // Adding sweeps out ended entries first. Fifty is far below kMaxCount, so only their age can
  // have removed them.
  attempts.add("new", attempt("v"), kStart + 600s);
  EXPECT_EQ(attempts.size(), 1u);
}

}  // namespace
}  // namespace tarvel
