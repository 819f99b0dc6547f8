/*
 * Runs replies against a recording sink to check that one call gets exactly one answer, whether
 * its reply is settled repeatedly, dropped or moved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {
namespace {

struct Seen {
  std::vector<std::pair<bool, std::string>> answers;
  // The sink captures this, so a Seen must outlive the replies made from it.
  BridgeReply::Sink sink() {
    return [this](bool ok, std::string value) { answers.emplace_back(ok, std::move(value)); };
  }
};

TEST(BridgeReply, AnswersOnlyOnce) {
  Seen seen;
  BridgeReply reply(seen.sink());
  reply.resolve("{\"a\":1}");
  reply.reject("late");
  reply.resolve("null");
  ASSERT_EQ(seen.answers.size(), 1u);
  EXPECT_EQ(seen.answers[0], std::make_pair(true, std::string("{\"a\":1}")));
  EXPECT_TRUE(reply.answered());
}

TEST(BridgeReply, DroppedUnansweredRejects) {
  Seen seen;
  { BridgeReply reply(seen.sink()); }
  ASSERT_EQ(seen.answers.size(), 1u);
  EXPECT_FALSE(seen.answers[0].first);
}

TEST(BridgeReply, MovedReplyAnswersOnce) {
  Seen seen;
  {
    BridgeReply first(seen.sink());
    BridgeReply second(std::move(first));
    second.reject("no");
  }
  // Both replies are destroyed by now; had the moved-from one kept its sink, there would be a
  // second entry.
  ASSERT_EQ(seen.answers.size(), 1u);
  EXPECT_EQ(seen.answers[0], std::make_pair(false, std::string("no")));
}

}  // namespace
}  // namespace platform
