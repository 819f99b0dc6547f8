/*
 * Supplies URL strings, each with an optional base, from a JSON test file or from a seeded random
 * generator. The generator picks a kind of URL by weight and joins it from small random parts. All
 * parts draw from one engine, so adding or removing a single draw changes the inputs that follow
 * it.
 */
#include "corpus.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "json_text.h"

std::vector<BenchInput> WptInputs(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  std::vector<BenchInput> inputs;
  const auto tests = nlohmann::json::parse(url::tool::ReplaceLoneSurrogateEscapes(text.str()));
  for (const auto& test : tests) {
    // Entries that are plain strings are remarks between the tests, not inputs.
    if (!test.is_object()) continue;
    // A null base becomes the empty string, which stands for no base.
    inputs.push_back({test["input"].get<std::string>(),
                      test["base"].is_string() ? test["base"].get<std::string>() : ""});
  }
  return inputs;
}

namespace {

class Generator {
 public:
  explicit Generator(unsigned seed) : random_(seed) {}

  // One draw from 0 to 99 selects the kind, and the gap between neighbouring limits is its share:
  // below 55 is 55 percent, 55 to 62 is 8 percent. The tests rely on their order, and the last 6
  // percent is split evenly by the switch.
  BenchInput Next() {
    const int kind = Pick(100);
    if (kind < 55) return {"https://" + Host() + Port(10) + Path() + Query(60) + Fragment(15), ""};
    if (kind < 63) return {"http://" + Host() + Port(40) + Path() + Query(40), ""};
    if (kind < 68) return {"https://" + Word() + ":" + Word() + "@" + Host() + Path(), ""};
    // The spaces, quotes and angle brackets stay raw so that the parser has to encode them.
    if (kind < 74)
      return {"https://" + Host() + "/" + Word() + " " + Word() + "/\"" + Word() +
                  "\"?q=" + Word() + " " + Word() + "<" + Word() + ">",
              ""};
    if (kind < 80) return {"https://" + Idn() + Path() + Query(50), ""};
    if (kind < 84) return {"http://" + Ipv4() + Port(60) + Path(), ""};
    if (kind < 87) return {"http://[" + Ipv6() + "]" + Port(50) + Path(), ""};
    // The one kind with a base. The prefix decides how the word resolves: after "//" it is a host,
    // after "?" a query, and with no prefix a sibling of index.html.
    if (kind < 94) {
      static const char* const kRelative[] = {"../", "./", "", "/", "?", "#", "//"};
      return {kRelative[Pick(7)] + Word() + Path(),
              "https://" + Host() + "/" + Word() + "/" + Word() + "/index.html?x=1"};
    }
    switch (Pick(6)) {
      case 0:
        return {"file:///home/" + Word() + "/" + Word() + ".csv", ""};
      case 1:
        return {"mailto:" + Word() + "@" + Host() + "?subject=" + Word() + "%20" + Word(), ""};
      case 2:
        return {"data:text/plain," + Word() + "%20" + Word(), ""};
      case 3:
        return {"tarvel://localhost/assets/" + Word() + ".js", ""};
      case 4:
        return {"HTTPS://" + Word() + "." + Word() + ".COM/" + Word() + "/../" + Word() + "/./x",
                ""};
      default:
        return {"wss://" + Host() + ":8443/" + Word(), ""};
    }
  }

 private:
  // Both bounds are inclusive, so this yields 0 to n - 1, and n must be at least 1.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string Word() {
    static const char* const kWords[] = {
        "budget", "account", "api",   "v1",     "transactions", "month",  "2026-12",
        "plan",   "review",  "login", "static", "assets",       "img",    "user",
        "search", "tarvel",  "a",     "Items",  "callback",     "report", "x9f3k2"};
    // The 21 must equal the length of kWords: too low leaves words undrawn, too high reads past
    // the end. The other tables here follow the same rule.
    return kWords[Pick(21)];
  }
  std::string Host() {
    static const char* const kTlds[] = {"com", "org", "co.uk", "example", "io", "net"};
    std::string host = Pick(2) ? "www." : "";
    if (Pick(4) == 0) host += Word() + "-" + Word() + ".";
    return host + Word() + "." + kTlds[Pick(6)];
  }
  std::string Idn() {
    static const char* const kLabels[] = {"b\xC3\xBC\x63her", "m\xC3\xBCnchen",
                                          "\xE4\xBE\x8B\xE3\x81\x88", "caf\xC3\xA9",
                                          "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80"};
    return std::string(kLabels[Pick(5)]) + "." + (Pick(2) ? "de" : "example");
  }
  std::string Ipv4() {
    // A shorthand the parser must expand: 0x7f is 127 and the last part fills the remaining bytes,
    // giving 127.0.0.1.
    if (Pick(5) == 0) return "0x7f.1";
    return std::to_string(Pick(256)) + "." + std::to_string(Pick(256)) + "." +
           std::to_string(Pick(256)) + "." + std::to_string(Pick(256));
  }
  std::string Ipv6() {
    static const char* const kAddresses[] = {"::1", "2001:db8::8a2e:370:7334", "fe80::1%25",
                                             "::ffff:192.168.0.1", "2001:DB8:0:0:1:0:0:1"};
    std::string a = kAddresses[Pick(5)];
    // The URL Standard accepts no zone in an IPv6 host, so the suffix is cut off.
    return a == "fe80::1%25" ? "fe80::1" : a;
  }
  std::string Port(int percent) {
    // Ports run from 1024 to 61023.
    return Pick(100) < percent ? ":" + std::to_string(1024 + Pick(60000)) : "";
  }
  // Joins zero to four segments, and falls back to "/" so that the path is never empty.
  std::string Path() {
    std::string path;
    const int segments = Pick(5);
    for (int i = 0; i < segments; ++i) path += "/" + Word();
    if (Pick(3) == 0) path += "/";
    return path.empty() ? "/" : path;
  }
  std::string Query(int percent) {
    if (Pick(100) >= percent) return "";
    std::string query = "?" + Word() + "=" + Word();
    // The count is drawn once, adding zero to two pairs after the first.
    for (int i = Pick(3); i > 0; --i) query += "&" + Word() + "=" + std::to_string(Pick(1000));
    return query;
  }
  std::string Fragment(int percent) { return Pick(100) < percent ? "#/" + Word() : ""; }

  std::mt19937 random_;
};

}  // namespace

std::vector<BenchInput> GeneratedInputs(std::size_t count) {
  // The fixed seed repeats the corpus from run to run, and a shorter list is a prefix of a longer
  // one.
  Generator generator(20261215);
  std::vector<BenchInput> inputs;
  inputs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) inputs.push_back(generator.Next());
  return inputs;
}
