// What a request may bring: bodies are read only up to their limit however they are sent
// (with a length, chunked or compressed), and a refused body is never read as a request.
#include <gtest/gtest.h>

#include "testing/raw_client.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::raw_request;
using testing::RawAnswer;
using testing::RawClient;
using testing::TestService;

class BodyLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    token = svc.add_user("a@example.com", "A");
    host = "127.0.0.1:" + std::to_string(svc.port());
  }
  // A request's head for POST /api/households, without the blank line that ends it.
  std::string head(const std::string& extra) const {
    return "POST /api/households HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\n" + extra;
  }
  int household_count() {
    auto lock = svc.db().lock();
    auto count = svc.db().prepare("SELECT COUNT(*) FROM budgets WHERE personal = 0");
    count.step();
    return static_cast<int>(count.integer(0));
  }

  TestService svc;
  std::string token, host;
};

// {"name":"Zipped"} compressed with gzip.
const std::string kZipped(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x4b\xcc\x4d\x55\xb2\x52\x8a\xca\x2c"
    "\x28\x48\x4d\x51\xaa\x05\x00\xa3\x4d\xc1\x20\x11\x00\x00\x00",
    37);

TEST_F(BodyLimitsTest, CompressedBodiesAreRefused) {
  for (const char* encoding : {"gzip", "deflate", "br", "GZIP", "gzip, identity"}) {
    SCOPED_TRACE(encoding);
    RawClient client(svc.port());
    client.send(head("Content-Encoding: " + std::string(encoding) +
                     "\r\nContent-Length: " + std::to_string(kZipped.size()) + "\r\n\r\n") +
                kZipped);
    auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 415);
    EXPECT_EQ(answer->body, R"({"error":"Send the request uncompressed."})");
  }
  EXPECT_EQ(household_count(), 0);
  // "identity" is no compression at all.
  RawClient client(svc.port());
  const std::string plain = R"({"name":"Plain"})";
  client.send(head("Content-Encoding: identity\r\nContent-Length: " + std::to_string(plain.size()) +
                   "\r\n\r\n") +
              plain);
  auto answer = client.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
}

TEST_F(BodyLimitsTest, ADeclaredLengthOverTheLimitIsRefusedBeforeTheBodyIsSent) {
  RawClient client(svc.port());
  client.send(head("Content-Length: 104857600\r\n\r\n"));
  auto answer = client.read_answer();
  ASSERT_TRUE(answer) << "the service waited for the body";
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->header("connection"), "close");
  EXPECT_TRUE(client.wait_closed());
}

TEST_F(BodyLimitsTest, AChunkedBodyIsCutOffAtTheLimit) {
  RawClient client(svc.port());
  client.send(head("Transfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "100000\r\n" + std::string(1 << 20, ' ') + "\r\n";
  // 128 MiB offered; the answer must come long before that.
  std::size_t sent = 0;
  std::optional<RawAnswer> answer;
  for (int i = 0; i < 128 && !answer; ++i) {
    if (!client.send(chunk)) break;
    sent += 1;
    answer = client.read_answer(std::chrono::milliseconds(0));
  }
  if (!answer) answer = client.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 413);
  EXPECT_EQ(answer->body, R"({"error":"The request is too large."})");
  EXPECT_LT(sent, 64u) << "MiB sent before the answer";
  EXPECT_EQ(household_count(), 0);
}

TEST_F(BodyLimitsTest, AChunkedBodyWithinTheLimitIsRead) {
  RawClient client(svc.port());
  const std::string body = R"({"name":"In chunks"})";
  client.send(head("Transfer-Encoding: chunked\r\n\r\n") + "5\r\n" + body.substr(0, 5) + "\r\n" +
              "f\r\n" + body.substr(5) + "\r\n0\r\n\r\n");
  auto answer = client.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  EXPECT_EQ(household_count(), 1);
}

TEST_F(BodyLimitsTest, ARefusedBodyIsNeverReadAsTheNextRequest) {
  // The refused request's body is itself a request; it must not be answered.
  const std::string hidden = raw_request(
      "POST", "/api/households",
      {{"Host", host}, {"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
      std::string(R"({"name":"Smuggled"})"));
  RawClient client(svc.port());
  client.send("POST /api/households HTTP/1.1\r\nHost: " + host +
              "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(hidden.size()) +
              "\r\n\r\n" + hidden);
  auto answer = client.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 415);
  EXPECT_EQ(answer->header("connection"), "close");
  EXPECT_TRUE(client.wait_closed());
  EXPECT_EQ(household_count(), 0);
}

TEST_F(BodyLimitsTest, AnOversizedBodyStillGetsItsAnswer) {
  // The client sends all of it before reading; the service reads and drops the rest after
  // answering, so the client sees the answer rather than a reset.
  std::string big = "{\"name\":\"" + std::string(3 << 20, 'x') + "\"}";
  httplib::Client client("127.0.0.1", svc.port());
  auto result = client.Post("/api/households", {{"Authorization", "Bearer " + token}}, big,
                            "application/json");
  ASSERT_TRUE(result) << httplib::to_string(result.error());
  EXPECT_EQ(result->status, 413);
}

TEST_F(BodyLimitsTest, ARequestWithoutLengthHasNoBody) {
  // httplib would read such a body until the client closed.
  RawClient client(svc.port());
  client.send("POST /auth/logout HTTP/1.1\r\nHost: " + host + "\r\nAuthorization: Bearer " + token +
              "\r\n\r\n");
  auto answer = client.read_answer(std::chrono::seconds(3));
  ASSERT_TRUE(answer) << "the service waited for a body";
  EXPECT_EQ(answer->status, 200);
  // The connection goes on with the next request.
  client.send(raw_request("GET", "/api/auth/app-config", {{"Host", host}}));
  auto next = client.read_answer();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 200);
}

TEST_F(BodyLimitsTest, HeadersHaveALimitToo) {
  RawClient client(svc.port());
  std::string many;
  for (int i = 0; i < 100; ++i)
    many += "X-Filler-" + std::to_string(i) + ": " + std::string(4000, 'y') + "\r\n";
  client.send("GET /api/auth/app-config HTTP/1.1\r\nHost: " + host + "\r\n" + many + "\r\n");
  auto answer = client.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 431);
  EXPECT_TRUE(client.wait_closed());
}

}  // namespace
}  // namespace tarvel
