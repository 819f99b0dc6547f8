// Accounts: how many a budget may hold, and a balance nobody typed in.
#include "ledger/accounts.h"

#include <gtest/gtest.h>

#include "store/ledger/categories_store.h"
#include "testing/test_service.h"

namespace tarvel {
namespace {

using testing::Answer;
using testing::TestService;

// Fills a new budget to the limit through the service, then tries one more with an archived
// account among the 200. The filling works out only if a new budget starts with no accounts.
TEST(AccountsTest, ABudgetHoldsAtMostTheLimitOfAccountsArchivedOnesIncluded) {
  TestService svc;
  std::string token = svc.add_user("a@example.com", "A");
  std::string base = "/api/b/" + svc.personal_budget(token);
  std::string first;
  for (std::int64_t i = 0; i < kMaxAccountsPerBudget; ++i) {
    Answer made =
        svc.call("POST", base + "/accounts", token, json{{"name", "Account " + std::to_string(i)}});
    ASSERT_EQ(made.status, 200) << made.raw;
    if (i == 0) first = made.body["id"];
  }
  // Archiving must not free a place: the count stays at 200, so the next add is refused with a
  // conflict.
  ASSERT_EQ(svc.call("PATCH", base + "/accounts/" + first, token, json{{"archived", true}}).status,
            200);
  Answer refused = svc.call("POST", base + "/accounts", token, json{{"name", "One too many"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.value("error", "").find("at most 200 accounts"), std::string::npos);
  // Shows two things at once: the archived account is still listed, and the refused one was not
  // stored.
  EXPECT_EQ(svc.call("GET", base + "/accounts", token).body["accounts"].size(),
            static_cast<std::size_t>(kMaxAccountsPerBudget));
  // Deleting one that has no transactions makes room again.
  ASSERT_EQ(svc.call("DELETE", base + "/accounts/" + first, token).status, 200);
  EXPECT_EQ(svc.call("POST", base + "/accounts", token, json{{"name", "Now there is room"}}).status,
            200);
}

TEST(AccountsTest, ABalanceLeftEmptyIsNotKnownUntilOneIsTyped) {
  TestService svc;
  std::string token = svc.add_user("a@example.com", "A");
  std::string base = "/api/b/" + svc.personal_budget(token);
  // Reads the flag from the account list. An id that isn't listed gives a JSON null, which equals
  // neither true nor false, so a missing account fails the expectation either way.
  auto known = [&](const std::string& id) {
    Answer list = svc.call("GET", base + "/accounts", token);
    for (const auto& a : list.body["accounts"]) {
      if (a["id"] == id) return a["opening_known"];
    }
    return json(nullptr);
  };
  std::string empty =
      svc.call("POST", base + "/accounts", token, json{{"name", "A"}, {"opening_pence", nullptr}})
          .body["id"];
  std::string absent = svc.call("POST", base + "/accounts", token, json{{"name", "B"}}).body["id"];
  // The amount stored is 0 for all three accounts; this is the one where somebody typed it.
  std::string zero =
      svc.call("POST", base + "/accounts", token, json{{"name", "C"}, {"opening_pence", 0}})
          .body["id"];
  EXPECT_EQ(known(empty), false);
  EXPECT_EQ(known(absent), false);
  EXPECT_EQ(known(zero), true);
  // Saving the editor again with the box still empty keeps it waiting; a typed one is known.
  ASSERT_EQ(svc.call("PATCH", base + "/accounts/" + empty, token,
                     json{{"name", "A2"}, {"opening_pence", nullptr}})
                .status,
            200);
  EXPECT_EQ(known(empty), false);
  ASSERT_EQ(
      svc.call("PATCH", base + "/accounts/" + empty, token, json{{"opening_pence", 1250}}).status,
      200);
  EXPECT_EQ(known(empty), true);
}

// Checks both sides of the limit through the service: the 1,000th category is accepted and the
// next refused.
TEST(CategoriesTest, ABudgetHoldsAtMostAThousandCategories) {
  TestService svc;
  std::string token = svc.add_user("a@example.com", "A");
  std::string budget = svc.personal_budget(token);
  std::string base = "/api/b/" + budget;
  // A new budget may already have categories, so they are counted and the filler makes up the
  // difference: with 20 there, i runs from 20 to 998 and adds 979, which makes 999.
  std::size_t have = svc.call("GET", base + "/categories", token).body["categories"].size();
  // All but the last straight into the store, in one transaction: adding through the calls is
  // tested elsewhere, and a thousand calls made this the slowest test of its program.
  {
    // Held while the test writes through the service's own database object. The lock and the
    // transaction both end with this block, before the next call goes to the service.
    auto lock = svc.db().lock();
    Transaction tx(svc.db());
    for (std::size_t i = have; i < 999; ++i) {
      CategoryRecord category;
      // The index keeps the filler ids apart from one another.
      category.id = "c-filler-" + std::to_string(i);
      category.name = "Category " + std::to_string(i);
      insert_category(svc.db(), budget, category);
    }
    tx.commit();
  }
  Answer last = svc.call("POST", base + "/categories", token,
                         json{{"name", "Category 999"}, {"kind", "expense"}});
  ASSERT_EQ(last.status, 200) << last.raw;
  // Confirms that the filler and the last one add up to the limit, so the refusal below comes at
  // exactly 1,000.
  EXPECT_EQ(svc.call("GET", base + "/categories", token).body["categories"].size(), 1000u);
  Answer refused = svc.call("POST", base + "/categories", token,
                            json{{"name", "One too many"}, {"kind", "expense"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.value("error", "").find("at most 1,000 categories"), std::string::npos);
}

}  // namespace
}  // namespace tarvel
