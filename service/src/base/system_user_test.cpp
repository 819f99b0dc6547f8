// The local person's name from the system's account of the user.
#include "base/system_user.h"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(SystemUser, TheRealNameIsTheFirstPartOfTheGecosField) {
  const std::pair<const char*, const char*> cases[] = {
      {"Ada Lovelace,Room 1,0123,", "Ada Lovelace"},
      {"  Grace Hopper  ", "Grace Hopper"},
      {"Ann,,,", "Ann"},
      {",,,", ""},
      {"", ""},
  };
  for (const auto& [gecos, name] : cases) {
    SCOPED_TRACE(gecos);
    EXPECT_EQ(real_name_from_gecos(gecos), name);
  }
}

TEST(SystemUser, TheServiceUserHasAName) { EXPECT_FALSE(system_user_name().empty()); }

}  // namespace
}  // namespace tarvel
