// Nanoseconds per URL for the shell's parser over a set of inputs. With --write FILE it first
// writes the inputs as JSON lines so that node_url.js parses exactly the same ones.
// Usage: url_bench [--write FILE]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "corpus.h"
#include "url.h"

namespace {

// Parses every input (its base first, as new URL(input, base) does) and returns a checksum.
std::size_t ParseAll(const std::vector<BenchInput>& inputs) {
  std::size_t checksum = 0;
  for (const BenchInput& in : inputs) {
    if (in.base.empty()) {
      const url::ParseResult r = url::parse(in.input);
      checksum += r ? r.url->href_view().size() : 1;
      continue;
    }
    const url::ParseResult base = url::parse(in.base);
    if (!base) continue;
    const url::ParseResult r = url::parse(in.input, &*base.url);
    checksum += r ? r.url->href_view().size() : 1;
  }
  return checksum;
}

// The best of several timed passes, each of whole passes over the inputs for at least 200 ms.
double NanosecondsPerUrl(const std::vector<BenchInput>& inputs, std::size_t& checksum) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    std::size_t parsed = 0;
    const auto start = Clock::now();
    auto now = start;
    while (now - start < std::chrono::milliseconds(200)) {
      checksum += ParseAll(inputs);
      parsed += inputs.size();
      now = Clock::now();
    }
    const double ns = std::chrono::duration<double, std::nano>(now - start).count();
    best = std::min(best, ns / static_cast<double>(parsed));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::pair<std::string, std::vector<BenchInput>>> sets = {
      {"wpt", WptInputs(std::string(TARVEL_WPT_URL_DIR) + "/urltestdata.json")},
      {"generated", GeneratedInputs(100000)}};

  if (argc == 3 && std::string(argv[1]) == "--write") {
    std::ofstream out(argv[2], std::ios::binary);
    for (const auto& [name, inputs] : sets) {
      for (const BenchInput& in : inputs) {
        nlohmann::json line = {{"set", name}, {"input", in.input}};
        if (!in.base.empty()) line["base"] = in.base;
        out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
      }
    }
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: url_bench [--write FILE]\n");
    return 2;
  }

  std::size_t checksum = 0;
  for (const auto& [name, inputs] : sets) {
    const double ns = NanosecondsPerUrl(inputs, checksum);
    std::cout << nlohmann::json{{"set", name}, {"urls", inputs.size()}, {"ns_per_url", ns}}.dump()
              << '\n';
  }
  std::cerr << "checksum " << checksum << '\n';
  return 0;
}
