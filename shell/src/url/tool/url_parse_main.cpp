// url-parse: reads JSON lines {"input": ..., "base": ...} from standard input and answers each, in
// order, with one JSON line holding the URL's getters or {"failure": message}. Blank lines are
// skipped.
#include <iostream>
#include <string>

#include "answer.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::cout << url::tool::AnswerLine(line) << '\n';
    // Answer at once when the caller waits for each line; batch when input is already queued.
    if (std::cin.rdbuf()->in_avail() <= 0) std::cout.flush();
  }
  std::cout.flush();
  return 0;
}
