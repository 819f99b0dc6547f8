/*
 * Checks which sign-in addresses are let through and in what form, with id.tarvel.example as
 * identity host and tarvel.example as maker domain, and that a redirect slot sends a single
 * outcome.
 */
#include "signin/address_check.h"

#include <gtest/gtest.h>

#include "signin/redirect_slot.h"

namespace signin {
namespace {

struct Case {
  const char* address;
  const char* failure;  // null: accepted
};

// A port, user or path doesn't matter, but the bare maker domain, a look-alike ending and plain
// http are refused. Text the parser rejects gives its own message instead of kNotTarvelId.
TEST(CheckSignInAddress, OnlyHttpsOnTheIdentityHostOrAMakerSubdomain) {
  const Case cases[] = {
      {"https://id.tarvel.example/authorize?client_id=x&state=y", nullptr},
      {"https://id.tarvel.example:8443/oauth2/authorize?a=b#frag", nullptr},
      {"https://user:pw@id.tarvel.example/", nullptr},
      {"HTTPS://ID.TARVEL.EXAMPLE/authorize", nullptr},
      {"https://login.tarvel.example/authorize", nullptr},
      {"https://a.b.tarvel.example/", nullptr},
      {"https://tarvel.example/authorize", kNotTarvelId},
      {"https://eviltarvel.example/authorize", kNotTarvelId},
      {"https://id.tarvel.example.evil.example/", kNotTarvelId},
      {"https://tarvel.example.evil/", kNotTarvelId},
      {"http://id.tarvel.example/authorize", kNotTarvelId},
      {"mailto:id@tarvel.example", kNotTarvelId},
      {"data:text/html,x", kNotTarvelId},
      {"/authorize", "relative URL without a base"},
      {"https://id tarvel.example/", "invalid domain character"},
      {"", "relative URL without a base"},
  };
  for (const auto& c : cases) {
    const AddressCheck check = CheckSignInAddress(c.address, "id.tarvel.example", "tarvel.example");
    if (c.failure == nullptr) {
      EXPECT_TRUE(check.address) << c.address << ": " << check.failure;
    } else {
      EXPECT_FALSE(check.address) << c.address;
      EXPECT_EQ(check.failure, c.failure) << c.address;
    }
  }
}

// The parser lowers the scheme and host, drops 443 as the default https port and writes the space
// in the path as %20.
TEST(CheckSignInAddress, AnswersTheAddressAsTheParserWritesIt) {
  EXPECT_EQ(CheckSignInAddress("HTTPS://ID.Tarvel.Example:443/a b?x=1", "id.tarvel.example",
                               "tarvel.example")
                .address,
            "https://id.tarvel.example/a%20b?x=1");
}

// The receiver is taken before any delivery because the first deliver empties the slot's sender,
// which receiver() reads.
TEST(RedirectSlot, OnlyTheFirstOutcomeIsSent) {
  RedirectSlot slot;
  auto receiver = slot.receiver();
  EXPECT_TRUE(slot.deliver(Outcome{true, "first"}));
  EXPECT_FALSE(slot.deliver(Outcome{false, "second"}));
  const Outcome outcome = receiver.get();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.text, "first");
}

}  // namespace
}  // namespace signin
