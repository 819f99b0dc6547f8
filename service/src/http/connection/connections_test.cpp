// Kept-alive connections: many requests on one connection, each answer sent whole at once
// (so the client never waits for its delayed ACK of a first part); many connections from one
// address kept alive side by side.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::raw_request;
using testing::RawClient;
using testing::TestService;

TEST(ConnectionsTest, AKeptAliveConnectionServesManyRequestsEachInOnePiece) {
  TestService svc;
  const std::string token = svc.add_user("a@example.com", "A");
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  RawClient client(svc.port());
  const std::string request =
      raw_request("GET", "/api/me", {{"Host", host}, {"Authorization", "Bearer " + token}});
  std::string first_answer;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(client.send(request));
    // The whole answer, head and body, is there in the first read.
    auto piece = client.read_once();
    ASSERT_TRUE(piece) << "the service closed the kept-alive connection";
    const std::size_t head_end = piece->find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    EXPECT_EQ(piece->rfind("HTTP/1.1 200", 0), 0u);
    EXPECT_NE(piece->find("Keep-Alive: timeout=5, max=1000"), std::string::npos);
    EXPECT_EQ(piece->find("Connection: close"), std::string::npos);
    const std::string body = piece->substr(head_end + 4);
    EXPECT_NE(body.find("\"email\":\"a@example.com\""), std::string::npos) << *piece;
    EXPECT_EQ(body.back(), '}');
  }
}

TEST(ConnectionsTest, AHundredKeptAliveConnectionsFromOneAddressAreAllKept) {
  // A crowd behind one address: a reverse proxy's connections, or many clients on this machine.
  constexpr int kConnections = 100;
  TestService svc;
  const std::string request = raw_request("GET", "/api/auth/app-config",
                                          {{"Host", "127.0.0.1:" + std::to_string(svc.port())}});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    clients.push_back(std::make_unique<RawClient>(svc.port()));
    ASSERT_TRUE(clients.back()->send(request));
    auto answer = clients.back()->read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
  }
  // Each asks again on its own connection, the longest idle first: none was closed to make room
  // for the later ones.
  for (int i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(i);
    auto& client = *clients[static_cast<std::size_t>(i)];
    ASSERT_TRUE(client.send(request));
    auto answer = client.read_answer();
    ASSERT_TRUE(answer) << "the kept-alive connection was closed";
    EXPECT_EQ(answer->status, 200);
  }
}

}  // namespace
}  // namespace tarvel
