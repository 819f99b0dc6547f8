// A client that gives up while its request waits its turn: the service does not do work
// nobody waits for, and commits no write for it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::raw_request;
using testing::RawClient;
using testing::TestService;

// Waits (bounded) until `done` holds, checking often; false when it never did.
template <typename F>
bool eventually(F&& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The local port of a connected socket.
int local_port(int fd) {
  sockaddr_in addr{};
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin_port);
}

// True when the service's end of the connection from `client_port` has seen the client's
// close (CLOSE-WAIT in the kernel's table of TCP sockets).
bool service_saw_close(int service_port, int client_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    auto port_of = [](const std::string& address) {
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (port_of(local) == service_port && port_of(remote) == client_port) return state == "08";
  }
  return false;
}

int household_count(TestService& svc) {
  auto lock = svc.db().lock();
  auto count = svc.db().prepare("SELECT COUNT(*) FROM budgets WHERE personal = 0");
  count.step();
  return static_cast<int>(count.integer(0));
}

TEST(GoneClientTest, AWriteWhoseClientLeftWhileTheServiceWasBusyIsNotCommitted) {
  TestService svc;
  const std::string token = svc.add_user("a@example.com", "A");
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  const std::string request = raw_request(
      "POST", "/api/households",
      {{"Host", host}, {"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
      std::string(R"({"name":"Nobody waits for this"})"));
  {
    // The service is busy: the database is held while the request arrives.
    auto busy = svc.db().lock();
    RawClient client(svc.port());
    const int client_port = local_port(client.fd());
    ASSERT_TRUE(client.send(request));
    ASSERT_TRUE(eventually([&] { return svc.service().in_flight() == 1; }));
    // The client gives up.
    client.close();
    ASSERT_TRUE(eventually([&] { return service_saw_close(svc.port(), client_port); }));
  }
  ASSERT_TRUE(eventually([&] { return svc.service().in_flight() == 0; }));
  EXPECT_EQ(household_count(svc), 0);

  // A client that waits gets its write done as usual.
  {
    auto busy = svc.db().lock();
    RawClient client(svc.port());
    ASSERT_TRUE(client.send(request));
    ASSERT_TRUE(eventually([&] { return svc.service().in_flight() == 1; }));
    busy.unlock();
    auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
  }
  EXPECT_EQ(household_count(svc), 1);
}

TEST(GoneClientTest, APipeliningClientIsStillThere) {
  TestService svc;
  const std::string host = "127.0.0.1:" + std::to_string(svc.port());
  RawClient client(svc.port());
  const std::string request = raw_request("GET", "/api/auth/app-config", {{"Host", host}});
  // Three requests at once: while the first is handled, the others wait unread.
  ASSERT_TRUE(client.send(request + request + request));
  for (int i = 0; i < 3; ++i) {
    auto answer = client.read_answer();
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200);
  }
}

}  // namespace
}  // namespace tarvel
