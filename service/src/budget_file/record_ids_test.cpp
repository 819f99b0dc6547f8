// A file's record ids are told from other text, and each stands for one new id throughout.
#include "budget_file/record_ids.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

// Most refused cases break the form in one place, so a rule dropped from the scanner shows up as
// its own failing line, with the text printed.
TEST(RecordIdsTest, RecordIdsAreToldFromOtherText) {
  struct Case {
    const char* text;
    bool id;
  };
  for (const Case& c : std::vector<Case>{{"t_0123456789abcdef", true},
                                         {"imp_00000000000000ff", true},
                                         {"t_0123456789abcde", false},    // 15 digits
                                         {"t_0123456789abcdef0", false},  // 17 digits
                                         {"t_0123456789ABCDEF", false},   // capitals
                                         {"T_0123456789abcdef", false},   // capital prefix
                                         {"_0123456789abcdef", false},    // no prefix
                                         {"toolongprefix_0123456789abcdef", false},
                                         {"t-0123456789abcdef", false},
                                         {"", false},
                                         {"TESCO STORES 1234", false}}) {
    EXPECT_EQ(RecordIds::is_record_id(c.text), c.id) << c.text;
  }
}

// One RecordIds serves the whole test, because what is checked is its memory: ids made by the
// column calls must come back in the text.
TEST(RecordIdsTest, EachIdStandsForOneNewIdWithItsPrefixInColumnsAndText) {
  RecordIds ids;
  const std::string t = "t_0123456789abcdef";
  const std::string c = "c_fedcba9876543210";
  std::string new_t = ids.value(t);
  EXPECT_TRUE(RecordIds::is_record_id(new_t));
  EXPECT_NE(new_t, t);
  EXPECT_EQ(new_t.substr(0, 2), "t_");
  // A second request has to find the stored pair and not make another id.
  EXPECT_EQ(ids.value(t), new_t);
  EXPECT_EQ(ids.value("Tesco"), "Tesco");
  EXPECT_EQ(ids.value(""), "");

  // The last two ids must stay: one follows the letter "F", the other has a "0" after it, which
  // makes 17 digits.
  std::string text = R"({"ids":[")" + t + R"(",")" + c +
                     R"("],"note":"REFt_0123456789abcdef and )" + t + R"(0 stay"})";
  // The new id for c is first made here, before in_text runs, so in_text has to reuse it.
  std::string expected = R"({"ids":[")" + new_t + R"(",")" + ids.value(c) +
                         R"("],"note":"REFt_0123456789abcdef and )" + t + R"(0 stay"})";
  EXPECT_EQ(ids.in_text(text), expected);

  // A pair given by set is used as it stands, with nothing generated.
  ids.set("b_1111111111111111", "b_2222222222222222");
  EXPECT_EQ(ids.value("b_1111111111111111"), "b_2222222222222222");
}

}  // namespace
}  // namespace tarvel
