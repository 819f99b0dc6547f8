/*
 * Calls the route matcher, the answer writer and the handler wrapper directly, with no server
 * running. The matching test looks paths up in a small table, and the writing tests turn replies
 * into bytes or an AnswerError. The last test runs two throwing handlers to see which error
 * reaches the caller.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include "http/http_error.h"

namespace tarvel {
namespace {

Reply nothing(RequestContext&) { return Reply::ok(); }

TEST(RouterTest, PatternsMatchWholeSegmentsAndCaptureParameters) {
  std::vector<Route> table = {
      {"GET", "/api/b/{budget}", Access::kMember, nothing},
      {"GET", "/api/b/{budget}/accounts", Access::kMember, nothing},
      {"PATCH", "/api/b/{budget}/accounts/{id}", Access::kManager, nothing},
  };
  auto m = match_route(table, "PATCH", "/api/b/b1/accounts/a2");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->route, &table[2]);
  EXPECT_EQ(m->params.at("budget"), "b1");
  EXPECT_EQ(m->params.at("id"), "a2");
  EXPECT_EQ(match_route(table, "GET", "/api/b/b1")->route, &table[0]);
  // An empty segment can't fill {budget}, and a trailing slash or extra letters make a different
  // path.
  EXPECT_FALSE(match_route(table, "GET", "/api/b/"));
  EXPECT_FALSE(match_route(table, "GET", "/api/b/b1/accounts/"));
  EXPECT_FALSE(match_route(table, "GET", "/api/b/b1/accountsx"));
  bool known = false;
  EXPECT_FALSE(match_route(table, "DELETE", "/api/b/b1/accounts/a2", &known));
  EXPECT_TRUE(known);
  // known is still true from the DELETE call, so this also shows that a path no pattern fits sets
  // it back to false.
  EXPECT_FALSE(match_route(table, "GET", "/api/other", &known));
  EXPECT_FALSE(known);
}

TEST(RouterTest, AnAnswerThatCannotBeWrittenIsTheServicesFaultNotABadRequest) {
  // \xc3 opens a two-byte UTF-8 character whose second byte is missing, so the text can't be
  // written as JSON.
  Reply broken = Reply::of({{"label", std::string(199, 'a') + "\xc3"}});
  // Not a json::exception: the service answers those as the caller's bad request.
  EXPECT_THROW(serialise(broken), AnswerError);
  Reply fine = Reply::of({{"label", "Caf\xc3\xa9"}});
  serialise(fine);
  EXPECT_EQ(*fine.raw, "{\"label\":\"Caf\xc3\xa9\"}");
  EXPECT_EQ(fine.content_type, "application/json");
  Reply bytes;
  bytes.raw = "a,b\r\n";
  bytes.content_type = "text/csv";
  serialise(bytes);
  EXPECT_EQ(*bytes.raw, "a,b\r\n");
  EXPECT_EQ(bytes.content_type, "text/csv");
}

TEST(RouterTest, AJsonAnswerLargerThanTheCeilingIsNeverSent) {
  // The wrapping {"memo":""} takes 11 bytes: this body ends 89 under the ceiling, the next one 11
  // over.
  Reply within = Reply::of({{"memo", std::string(kMaxJsonAnswer - 100, 'x')}});
  serialise(within);
  EXPECT_LE(within.raw->size(), kMaxJsonAnswer);
  Reply beyond = Reply::of({{"memo", std::string(kMaxJsonAnswer, 'x')}});
  EXPECT_THROW(serialise(beyond), AnswerError);
}

TEST(RouterTest, AFullDiskIsAnswered507WithWordsTheClientCanShow) {
  Handler full([](RequestContext&) -> Reply { throw DbFull("step: database or disk is full"); });
  Handler other([](RequestContext&) -> Reply { throw DbError("step: disk I/O error"); });
  httplib::Request request;
  ServiceConfig config;
  Db db(":memory:");
  RequestContext ctx{db, config, request, {}, {}, {}, nullptr};
  try {
    full(ctx);
    ADD_FAILURE() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status, 507);
    EXPECT_STREQ(e.what(), kDiskFullMessage);
  }
  // A disk I/O error gets no 507 and still arrives as a DbError.
  EXPECT_THROW(other(ctx), DbError);
}

}  // namespace
}  // namespace tarvel
