// Clients that send their requests a byte at a time: they cannot take every worker, and each
// is cut off when its request has not arrived within the request timeout.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::raw_request;
using testing::RawClient;
using testing::TestService;

TEST(SlowClientsTest, SlowSendersDoNotHoldUpOtherRequests) {
  // A long timeout, so that only having enough workers can let the other request through.
  ServiceConfig config = TestService::defaults();
  config.request_timeout = std::chrono::seconds(600);
  TestService svc(config);
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  constexpr int kSlow = 40;  // more than the service once had workers
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(svc.port()));
    ASSERT_TRUE(
        slow.back()->send("GET /api/auth/app-config HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: "));
  }
  // They keep sending a byte every 200 ms (never slow enough for a single read to time out)
  // until the other request has its answer.
  std::atomic<bool> answered{false};
  std::thread trickle([&] {
    while (!answered) {
      for (auto& client : slow) client->send("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client other("127.0.0.1", svc.port());
  other.set_read_timeout(10);
  auto result = other.Get("/api/auth/app-config");
  answered = true;
  trickle.join();
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
}

TEST(SlowClientsTest, ClientsStillSendingTheirHeadsHoldNoWorker) {
  ServiceConfig config = TestService::defaults();
  config.request_timeout = std::chrono::seconds(600);
  TestService svc(config);
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  constexpr int kSlow = 140;  // more than there are workers
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawClient>(svc.port()));
    slow.back()->send("GET /api/auth/app-config HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ");
  }
  std::atomic<bool> answered{false};
  std::thread trickle([&] {
    while (!answered) {
      for (auto& client : slow) client->send("a");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  httplib::Client other("127.0.0.1", svc.port());
  other.set_read_timeout(10);
  auto result = other.Get("/api/auth/app-config");
  answered = true;
  trickle.join();
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 200);
}

TEST(SlowClientsTest, OneAddressHoldsAtMostItsShareOfConnections) {
  ServiceConfig config = TestService::defaults();
  config.request_timeout = std::chrono::seconds(600);
  TestService svc(config);
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  const std::size_t share = ConnectionLimits{}.max_per_address;
  std::vector<std::unique_ptr<RawClient>> waiting;
  for (std::size_t i = 0; i < share; ++i) {
    waiting.push_back(std::make_unique<RawClient>(svc.port()));
    ASSERT_TRUE(waiting.back()->send("GET /api/auth/app-config HTTP/1.1\r\nHost: " + host +
                                     "\r\nX-Slow: "));
  }
  // One more from the same address is served; the connection that has waited longest for its
  // head makes room.
  RawClient late(svc.port());
  ASSERT_TRUE(late.send(raw_request("GET", "/api/auth/app-config", {{"Host", host}})));
  auto answer = late.read_answer(std::chrono::seconds(10));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(waiting.front()->wait_closed(std::chrono::seconds(10)))
      << "a connection past the address's share was kept";
  // The others still wait for the rest of their heads.
  EXPECT_TRUE(waiting.back()->send("\r\n\r\n"));
  auto finished = waiting.back()->read_answer(std::chrono::seconds(10));
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->status, 200);
}

TEST(SlowClientsTest, ARequestThatTakesTooLongIsCutOff) {
  ServiceConfig config = TestService::defaults();
  config.request_timeout = std::chrono::seconds(1);
  TestService svc(config);
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  const std::string slow_head =
      "GET /api/auth/app-config HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ";
  const std::string slow_body =
      "POST /api/auth/app HTTP/1.1\r\nHost: " + host +
      "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{\"as\":\"dev\",\"x\":\"";
  for (const std::string& start : {slow_head, slow_body}) {
    SCOPED_TRACE(start);
    RawClient client(svc.port());
    ASSERT_TRUE(client.send(start));
    // A byte every 100 ms, for at most 20 s; the service must end it long before.
    std::optional<testing::RawAnswer> answer;
    bool closed = false;
    for (int i = 0; i < 200 && !answer && !closed; ++i) {
      closed = !client.send("a");
      answer = client.read_answer(std::chrono::milliseconds(100));
    }
    if (answer) {
      EXPECT_EQ(answer->status, 408);
      EXPECT_EQ(answer->body, R"({"error":"The request took too long to arrive."})");
      EXPECT_TRUE(client.wait_closed());
    } else {
      EXPECT_TRUE(closed) << "the slow request was never cut off";
    }
  }
  // Ordinary requests are unaffected.
  EXPECT_EQ(svc.call("GET", "/api/auth/app-config").status, 200);
}

}  // namespace
}  // namespace tarvel
