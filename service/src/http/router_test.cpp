#include "http/router.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(match_route(table, "GET", "/api/b/"));
  EXPECT_FALSE(match_route(table, "GET", "/api/b/b1/accounts/"));
  EXPECT_FALSE(match_route(table, "GET", "/api/b/b1/accountsx"));
  bool known = false;
  EXPECT_FALSE(match_route(table, "DELETE", "/api/b/b1/accounts/a2", &known));
  EXPECT_TRUE(known);
  EXPECT_FALSE(match_route(table, "GET", "/api/other", &known));
  EXPECT_FALSE(known);
}

}  // namespace
}  // namespace tarvel
