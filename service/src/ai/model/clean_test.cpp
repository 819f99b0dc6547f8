/*
 * Runs the cleaning code over sample statement lines and compares the results exactly. One loop
 * drives a table of payee, description and expected key through merchant_key. The second test
 * looks at whole word lists from clean_tokens, which show words that a two-word key would cut off.
 */
#include "ai/model/clean.h"

#include <gtest/gtest.h>

namespace tarvel::ai {
namespace {

struct KeyCase {
  const char* payee;
  const char* description;
  const char* key;
};

TEST(MerchantKey, TakesTheBanksNoiseOut) {
  // In "SAINSBURY'S S/MKTS" the apostrophe joins and the slash splits, giving SAINSBURYS, S and
  // MKTS; the key stops after two words.
  const KeyCase cases[] = {
      {"CARD PAYMENT TO TESCO STORES 3217 ON 12/03", "", "TESCO STORES"},
      {"TESCO STORES 6024", "", "TESCO STORES"},
      {"", "CONTACTLESS TESCO STORES 1102 LEEDS GB ON 02MAR25 CD 5498", "TESCO STORES"},
      {"SAINSBURY'S S/MKTS", "", "SAINSBURYS S"},
      {"DD OCTOPUS ENERGY REF A1234567", "", "OCTOPUS ENERGY"},
      {"DIRECT DEBIT BRITISH GAS 600123456789", "", "BRITISH GAS"},
      {"SO J SMITH RENT", "", "J SMITH"},
      {"FPI ACME ENGINEERING LTD 0042 SALARY", "", "ACME ENGINEERING"},
      {"PAYPAL *NETFLIX.COM", "", "NETFLIX"},
      {"SQ *BEAN THERE", "", "BEAN THERE"},
      {"AMAZON.CO.UK*AB12CD34E", "", "AMAZON"},
      {"VIS 4929 **** **** 1234 B&Q 1305 12MAR", "", "B&Q"},
      {"APPLE PAY COSTA COFFEE 43011", "", "COSTA COFFEE"},
      {"O2 UK", "", "O2"},
      {"JET2.COM 7318", "", "JET2"},
      {"", "X1234567 C2C RAIL", "C2C RAIL"},
      {"PAYPAL", "", "PAYPAL"},
      {"CO-OP GROUP FOOD 070412", "", "COOP GROUP"},
      {"", "", ""},
      {"12/03/2025 REF 99887766", "", ""},
      // An empty payee leaves the description to name the merchant.
      {"", "BGC HMRC CHILD BENEFIT REF 9X81", "HMRC CHILD"},
  };
  for (const auto& c : cases) {
    // The streamed inputs tell which row failed, since all rows share this line.
    EXPECT_EQ(merchant_key(c.payee, c.description), c.key) << c.payee << " | " << c.description;
  }
}

TEST(CleanTokens, KeepsNamesAndDropsDatesAndNumbers) {
  EXPECT_EQ(clean_tokens("Card payment to Pret A Manger on 12 MAR 2025 ref 0099"),
            (std::vector<std::string>{"PRET", "MANGER"}));
  // A month name beside a day is a date; on its own it may be a name.
  EXPECT_EQ(clean_tokens("MAY BROS BUILDERS"),
            (std::vector<std::string>{"MAY", "BROS", "BUILDERS"}));
  // One number beside the month is enough: the 3 before MAR drops MAR, and is itself dropped as
  // digits.
  EXPECT_EQ(clean_tokens("TFL TRAVEL CH 3 MAR"), (std::vector<std::string>{"TFL", "TRAVEL", "CH"}));
}

}  // namespace
}  // namespace tarvel::ai
