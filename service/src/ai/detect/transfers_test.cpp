// Transfers between the user's own accounts: what pairs and what must not.
#include "ai/detect/transfers.h"

#include <gtest/gtest.h>

#include "ai/detect/detect_fixtures.h"

namespace tarvel::detect {
namespace {

using fixtures::pay;

// Current and Savings share a bank while the card has its own, so a statement naming "Northbank"
// fits either of the first two. Tests add the transactions.
TransferInput accounts_only() {
  TransferInput in;
  in.accounts = {{"cur", "Current", "Northbank", "current"},
                 {"sav", "Savings", "Northbank", "savings"},
                 {"card", "Credit card", "Cardco", "credit"}};
  return in;
}

TEST(Transfers, PairsMoneyOutWithTheSameAmountInAnotherAccountAndSaysSo) {
  TransferInput in = accounts_only();
  // The statement agrees twice over: "TFR" is a transfer word and "SAVINGS" names the other
  // account.
  in.fresh = {pay("o1", "cur", "2026-03-02", -20000, "TFR TO SAVINGS", "REF 1234")};
  // The second row differs by one penny and must not be taken, nor count as a rival that lowers
  // the confidence.
  in.pool = {pay("i1", "sav", "2026-03-03", 20000, "FROM CURRENT ACCOUNT"),
             pay("x1", "sav", "2026-03-03", 20001, "FROM CURRENT ACCOUNT")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  const auto& c = found[0];
  EXPECT_EQ(c.kind, "transfer");
  EXPECT_EQ(c.target, "transaction");
  EXPECT_EQ(c.target_id, "o1");
  EXPECT_EQ(c.data["other"], "i1");
  EXPECT_EQ(c.data["key"], "o1|i1");
  EXPECT_EQ(c.data["summary"], "Transfer of £200.00 from Current to Savings");
  EXPECT_EQ(c.data["reason"],
            "The same amount left Current on 2 Mar 2026 and reached Savings on 3 Mar 2026; the "
            "statements agree it's a transfer.");
  EXPECT_EQ(c.data["after"]["pair"], (nlohmann::json{"o1", "i1"}));
  // The sides are a day apart, so the extra 0.05 for the same day is not added.
  EXPECT_DOUBLE_EQ(*c.confidence, 0.9);
}

TEST(Transfers, TheFreshSideMayBeTheMoneyIn) {
  TransferInput in = accounts_only();
  // Only the incoming row is fresh; its partner is found in the pool.
  in.fresh = {pay("i1", "card", "2026-03-05", 15000, "PAYMENT RECEIVED")};
  in.pool = {pay("o1", "cur", "2026-03-04", -15000, "CARDCO CREDIT CARD")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  // The target is still the money-out row, though the search began from the other side.
  EXPECT_EQ(found[0].target_id, "o1");
  EXPECT_EQ(found[0].data["other"], "i1");
}

TEST(Transfers, PayingOffTheirOwnCreditCardIsATransferWhateverTheBanksPrint) {
  TransferInput in;
  // The card's bank is empty and its name is not in the payer's statement, so neither the account
  // names nor a shared word can make this pair agree. Only the rule for paying a credit card does.
  in.accounts = {{"cur", "Current", "Northbank", "current"},
                 {"card", "Rewards card", "", "credit"},
                 {"sav", "Savings", "Northbank", "savings"}};
  in.fresh = {pay("o1", "cur", "2026-03-04", -62000, "DIRECT DEBIT AMEX"),
              pay("o2", "cur", "2026-03-04", -4000, "TESCO STORES")};
  // The second pair has matching amounts on the same day but goes into savings, so the credit card
  // rule does not cover it and its unrelated texts rule it out.
  in.pool = {pay("i1", "card", "2026-03-06", 62000, "PAYMENT RECEIVED THANK YOU"),
             pay("i2", "sav", "2026-03-04", 4000, "INTEREST")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].target_id, "o1");
  EXPECT_EQ(found[0].data["other"], "i1");
  // Agreement gives 0.9, and the two days between the sides add nothing.
  EXPECT_DOUBLE_EQ(*found[0].confidence, 0.9);
}

TEST(Transfers, WithoutTextTheAmountAndDatesAloneAreLessSure) {
  TransferInput in = accounts_only();
  in.fresh = {pay("o1", "cur", "2026-03-02", -5000, "")};
  in.pool = {pay("i1", "sav", "2026-03-02", 5000, "")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  // Silent texts start at 0.6 and the shared date adds 0.05.
  EXPECT_DOUBLE_EQ(*found[0].confidence, 0.65);  // same day
}

TEST(Transfers, PrefersTheSideWhoseTextAgreesThenTheNearestDate) {
  TransferInput in = accounts_only();
  in.fresh = {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER")};
  // "near" is of the same day but has no text, so it is silent; "named" is three days later and
  // agrees. If the date came first, "near" would win.
  in.pool = {pay("near", "sav", "2026-03-02", 5000, ""),
             pay("named", "card", "2026-03-05", 5000, "FROM NORTHBANK CURRENT")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data["other"], "named");
}

// What must not be found, each on its own.
struct NotATransfer {
  const char* name;
  std::vector<Payment> fresh;
  std::vector<Payment> pool;
};

// Each case runs as a test of its own, so one failing case does not hide the others.
class NotTransfers : public ::testing::TestWithParam<NotATransfer> {};

TEST_P(NotTransfers, FindsNothing) {
  TransferInput in = accounts_only();
  in.fresh = GetParam().fresh;
  in.pool = GetParam().pool;
  // The generated tests are called Case0, Case1 and so on, so the message carries the readable
  // name.
  EXPECT_TRUE(find_transfers(in).empty()) << GetParam().name;
}

// Marks a copy as already in a transfer, which makes it unusable to the search.
Payment paired(Payment p) {
  p.transfer = true;
  return p;
}

// Any planned id will do here: the search asks only whether one is set.
Payment paying_plan(Payment p) {
  p.planned_id = "rent";
  return p;
}

// Each case breaks one condition and leaves the others met where it can. Two payments of -5000
// have no opposite amount; a refund has one, but in the same account; 2 March to 8 March is six
// days, one more than the window. The unrelated texts have equal dates and opposite amounts, so
// only the text can rule them out. The last two would pair but for the mark on one side.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotTransfers,
    ::testing::Values(NotATransfer{"to someone else's account: nothing comes in",
                                   {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER TO J SMITH")},
                                   {pay("o2", "sav", "2026-03-02", -5000, "TRANSFER TO J SMITH")}},
                      NotATransfer{"a refund comes back into the same account",
                                   {pay("r1", "cur", "2026-03-04", 2599, "ACME SHOES REFUND")},
                                   {pay("o1", "cur", "2026-03-02", -2599, "ACME SHOES")}},
                      NotATransfer{"too far apart",
                                   {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER")},
                                   {pay("i1", "sav", "2026-03-08", 5000, "TRANSFER")}},
                      NotATransfer{"the texts name different people",
                                   {pay("o1", "cur", "2026-03-02", -5000, "TESCO STORES")},
                                   {pay("i1", "sav", "2026-03-02", 5000, "HMRC TAX REBATE")}},
                      NotATransfer{"the other side is already a transfer",
                                   {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER")},
                                   {paired(pay("i1", "sav", "2026-03-02", 5000, "TRANSFER"))}},
                      NotATransfer{"one side pays a planned item",
                                   {paying_plan(pay("o1", "cur", "2026-03-02", -5000, "TRANSFER"))},
                                   {pay("i1", "sav", "2026-03-02", 5000, "TRANSFER")}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Transfers, PassesOverTransactionsAlreadyInATransferChange) {
  TransferInput in = accounts_only();
  in.fresh = {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER")};
  in.pool = {pay("i1", "sav", "2026-03-02", 5000, "TRANSFER")};
  // The two rows would otherwise agree on the same day, so the claimed id alone prevents the pair.
  in.claimed = {"i1"};  // the user said no to this pair
  EXPECT_TRUE(find_transfers(in).empty());
}

TEST(Transfers, EachTransactionJoinsOnePairOnly) {
  TransferInput in = accounts_only();
  // Both rows have the same date, so the first in the list is served first and uses up the only
  // partner.
  in.fresh = {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER"),
              pay("o2", "cur", "2026-03-02", -5000, "TRANSFER")};
  in.pool = {pay("i1", "sav", "2026-03-02", 5000, "TRANSFER")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].data["other"], "i1");
}

TEST(Transfers, TwoEquallyGoodPartnersMakeItLessSure) {
  TransferInput in = accounts_only();
  in.fresh = {pay("o1", "cur", "2026-03-02", -5000, "TRANSFER")};
  // Both partners agree and are one day away, so they tie: 0.9 - 0.2 = 0.7. The lower id, "i1", is
  // the one taken.
  in.pool = {pay("i1", "sav", "2026-03-03", 5000, "TRANSFER"),
             pay("i2", "card", "2026-03-03", 5000, "TRANSFER")};
  auto found = find_transfers(in);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_DOUBLE_EQ(*found[0].confidence, 0.7);
  // The reason has to mention the rival too, so the user can see why the confidence is lower.
  EXPECT_NE(found[0].data["reason"].get<std::string>().find("Another transaction fits as well."),
            std::string::npos);
}

}  // namespace
}  // namespace tarvel::detect
