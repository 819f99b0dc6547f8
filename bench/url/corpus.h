// The inputs the URL benchmark parses: the web-platform-tests URL inputs and a generated corpus.
#pragma once

#include <string>
#include <vector>

struct BenchInput {
  std::string input;
  std::string base;  // empty for none
};

std::vector<BenchInput> WptInputs(const std::string& urltestdata_path);

// A deterministic mix shaped like real traffic: mostly https addresses with paths and queries,
// some with credentials, ports, characters that need encoding, international domain names,
// IPv4 and IPv6 hosts, relative references against a base, and other schemes.
std::vector<BenchInput> GeneratedInputs(std::size_t count);
