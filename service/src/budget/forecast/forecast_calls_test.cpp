/*
 * Drives the forecast and home calls through the test service, each test with a service, user and
 * budget of its own. Together they check the range and default of the months parameter, and how
 * the home answer changes once the budget has an account.
 */
#include "budget/forecast/forecast_calls.h"

#include <gtest/gtest.h>

#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::TestService;

TEST(ForecastCall, TheHorizonIsOneToTwentyFourMonths) {
  TestService svc;
  std::string token = svc.add_user("ann@example.com", "Ann");
  std::string path = "/api/b/" + svc.personal_budget(token) + "/forecast";
  // 0 and 25 sit just outside the range; "3x", "1.5" and " 3" each hold a usable digit, and are
  // refused because the whole text must be a number.
  for (const char* bad : {"0", "25", "-1", "abc", "3x", "1.5", " 3"}) {
    SCOPED_TRACE(bad);
    auto answer = svc.call("GET", path + "?months=" + bad, token);
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body.value("error", ""), "Choose how far ahead to look: 1 to 24 months.");
  }
  for (int months : {1, 3, 24}) {
    auto answer = svc.call("GET", path + "?months=" + std::to_string(months), token);
    ASSERT_EQ(answer.status, 200) << answer.raw;
    EXPECT_EQ(answer.body["month_ends"].size(), static_cast<std::size_t>(months));
    EXPECT_EQ(answer.body["days"].back()["date"], answer.body["to"]);
  }
  EXPECT_EQ(svc.call("GET", path, token).body["month_ends"].size(), 3u);
}

TEST(HomeCall, ABudgetWithNothingInItIsEmpty) {
  TestService svc;
  std::string token = svc.add_user("ann@example.com", "Ann");
  std::string base = "/api/b/" + svc.personal_budget(token);
  auto home = svc.call("GET", base + "/home", token);
  ASSERT_EQ(home.status, 200) << home.raw;
  EXPECT_EQ(home.body["empty"], true);
  EXPECT_EQ(home.body["setup"]["accounts"], false);

  ASSERT_EQ(svc.call("POST", base + "/accounts", token,
                     nlohmann::json{{"name", "Current"}, {"opening_pence", 12345}})
                .status,
            200);
  home = svc.call("GET", base + "/home", token);
  EXPECT_EQ(home.body["empty"], false);
  EXPECT_EQ(home.body["setup"]["accounts"], true);
  EXPECT_EQ(home.body["balance"], 12345);
  // Nothing is planned or budgeted, so the forecast has nothing to move and the month ends on the
  // opening balance.
  EXPECT_EQ(home.body["end_of_month"]["balance"], 12345);
  // No note is stored yet, which gives null.
  EXPECT_EQ(home.body["summary"], nullptr);
}

}  // namespace
}  // namespace tarvel
