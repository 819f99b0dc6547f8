// Runs the web-platform-tests URL vectors through the parser and reports how many pass.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "json_text.h"
#include "url.h"

namespace {

// An unreadable file records a failure and yields an empty array, so the callers' loops do nothing
// and their case counts fail as well.
nlohmann::json ReadVectors(const std::string& name) {
  const std::string path = std::string(TARVEL_WPT_URL_DIR) + "/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return nlohmann::json::array();
  }
  std::stringstream text;
  text << file.rdbuf();
  // The JSON parser throws on an escaped surrogate without its partner, so those escapes are
  // replaced in the raw text before parsing.
  return nlohmann::json::parse(url::tool::ReplaceLoneSurrogateEscapes(text.str()));
}

// Differences between what a case expects and what the parser gave, empty when it passes.
std::string CompareUrlCase(const nlohmann::json& test) {
  const std::string input = test["input"].get<std::string>();
  std::optional<url::Url> base;
  // A base that is not a string leaves the optional empty, and the input is then parsed with a
  // null base pointer.
  if (test["base"].is_string()) {
    url::ParseResult parsed_base = url::parse(test["base"].get<std::string>());
    if (!parsed_base) return "base failed: " + parsed_base.failure;
    base = std::move(parsed_base.url);
  }
  const url::ParseResult result = url::parse(input, base ? &*base : nullptr);
  // An expected failure is settled here, before the result is dereferenced, and no getters are
  // compared.
  if (test.value("failure", false)) {
    return result ? "parsed as " + result.url->href() + " but should fail" : "";
  }
  if (!result) return "failed with \"" + result.failure + "\"";
  const url::Url& u = *result.url;
  const std::pair<const char*, std::string> getters[] = {
      {"href", u.href()},         {"protocol", u.protocol()}, {"username", u.username()},
      {"password", u.password()}, {"host", u.host()},         {"hostname", u.hostname()},
      {"port", u.port()},         {"pathname", u.pathname()}, {"search", u.search()},
      {"hash", u.hash()},         {"origin", u.origin()}};
  std::string differences;
  for (const auto& [name, actual] : getters) {
    // A vector need not list every getter; absent ones are skipped. Mismatches accumulate, so one
    // run shows them all for a case.
    if (!test.contains(name)) continue;
    const std::string expected = test[name].get<std::string>();
    if (actual != expected) {
      differences += std::string(name) + ": \"" + actual + "\" instead of \"" + expected + "\"; ";
    }
  }
  // The serialisation must read back as itself.
  const url::ParseResult again = url::parse(u.href());
  // The href is parsed without a base, so it has to stand as an absolute URL on its own.
  if (!again || again.url->href() != u.href()) differences += "href does not parse back to itself";
  return differences;
}

TEST(WptUrlTest, EveryUrlTestDataCasePasses) {
  const nlohmann::json vectors = ReadVectors("urltestdata.json");
  int cases = 0, passed = 0;
  for (const auto& test : vectors) {
    // Entries that are not objects carry no case and stay out of the count.
    if (!test.is_object()) continue;
    ++cases;
    const std::string differences = CompareUrlCase(test);
    if (differences.empty()) {
      ++passed;
    } else {
      // This failure is non-fatal, so the loop goes on to the remaining cases.
      ADD_FAILURE() << "input " << test["input"].dump() << " base " << test["base"].dump() << ": "
                    << differences;
    }
  }
  std::cout << "urltestdata.json: " << passed << " of " << cases << " cases pass\n";
  // The exact count catches a shortened or changed vector file; without it, zero passes out of
  // zero cases would satisfy the next check.
  EXPECT_EQ(cases, 904);
  EXPECT_EQ(passed, cases);
}

// Cases the parser rejects or accepts differently because ICU's Unicode tables are older than the
// ones the vectors were generated from; each is listed when the test runs.
TEST(WptUrlTest, IdnaCasesPassAsHostsOfSpecialUrls) {
  const nlohmann::json vectors = ReadVectors("IdnaTestV2.json");
  int cases = 0, passed = 0;
  std::ostringstream differences;
  for (const auto& test : vectors) {
    if (!test.is_object()) continue;
    const std::string input = test["input"].get<std::string>();
    if (input.empty()) continue;  // "https:///x" cannot carry an empty host
    ++cases;
    const url::ParseResult result = url::parse("https://" + input + "/x");
    bool ok = false;
    std::string got = result ? result.url->hostname() : "failure (" + result.failure + ")";
    // A null output means the host must be rejected, so success here is a parse failure.
    if (test["output"].is_null()) {
      ok = !result;
    } else {
      const std::string output = test["output"].get<std::string>();
      // Testing result first guards the dereferences after it. The pathname and href checks make
      // sure the input stayed entirely in the host: with a "?" in it, "/x" would land in the query
      // instead of the path.
      ok = result && result.url->host() == output && result.url->hostname() == output &&
           result.url->pathname() == "/x" && result.url->href() == "https://" + output + "/x";
    }
    if (ok) {
      ++passed;
    } else {
      // Mismatches are gathered for printing rather than failed one by one, because the final
      // check tolerates a few.
      differences << "  " << test["input"].dump() << " expected " << test["output"].dump()
                  << " got " << got << " " << test.value("comment", "") << "\n";
    }
  }
  std::cout << "IdnaTestV2.json: " << passed << " of " << cases << " cases pass\n"
            << differences.str();
  // Stops the test if too few cases ran, since with none the ratio below would hold as 0 >= 0.
  ASSERT_GT(cases, 2600);
  // At least 99% must pass, in whole-number arithmetic: of 2700 cases, 2673 are enough and 2672
  // are not.
  EXPECT_GE(passed * 100, cases * 99);
}

}  // namespace
