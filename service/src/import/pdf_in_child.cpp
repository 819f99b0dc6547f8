#include "import/pdf_in_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <thread>

namespace tarvel::import {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How often the parent looks at `stopping` while it waits for the child.
constexpr int kLookMs = 100;

json optional_pence(const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); }

json child_statement_json(const Statement& st) {
  json rows = json::array();
  for (const auto& r : st.rows) {
    rows.push_back(
        {r.date, r.payee, r.description, r.amount, optional_pence(r.balance), r.bank_id});
  }
  return {{"rows", std::move(rows)},
          {"opening", optional_pence(st.opening)},
          {"closing", optional_pence(st.closing)},
          {"closing_date", st.closing_date}};
}

std::optional<std::int64_t> pence_of(const json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  return v.get<std::int64_t>();
}

Statement statement_of(const json& j) {
  Statement st;
  for (const auto& r : j.at("rows")) {
    StatementRow row;
    row.date = r.at(0).get<std::string>();
    row.payee = r.at(1).get<std::string>();
    row.description = r.at(2).get<std::string>();
    row.amount = r.at(3).get<std::int64_t>();
    row.balance = pence_of(r.at(4));
    row.bank_id = r.at(5).get<std::string>();
    st.rows.push_back(std::move(row));
  }
  st.opening = pence_of(j.at("opening"));
  st.closing = pence_of(j.at("closing"));
  st.closing_date = j.at("closing_date").get<std::string>();
  return st;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The child: reads, says each page and then the outcome as lines of JSON, and ends without
// running anything of the parent's (no exit handlers, no destructors of its objects).
[[noreturn]] void child_reads(int fd, std::string_view bytes, std::chrono::milliseconds delay) {
  json outcome;
  try {
    Statement st = read_pdf(bytes, [&](int page, int pages) {
      write_all(fd, json{{"page", page}, {"pages", pages}}.dump() + "\n");
      if (delay.count() > 0) std::this_thread::sleep_for(delay);
    });
    outcome = child_statement_json(st);
  } catch (const ReadError& e) {
    outcome = {{"error", e.what()}};
  } catch (...) {
    outcome = {{"error", "This PDF couldn't be read."}};
  }
  _exit(write_all(fd, outcome.dump(-1, ' ', false, json::error_handler_t::replace) + "\n") ? 0 : 1);
}

}  // namespace

Statement read_pdf_in_child(std::string_view bytes, const PageProgress& progress,
                            std::chrono::milliseconds time_limit,
                            const std::function<bool()>& stopping,
                            std::chrono::milliseconds page_delay) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' allocator is not safe in a child forked from a process with threads (another
  // thread may hold its locks at the fork), so the sanitizer build reads here, without the limit;
  // the limit is tested in the optimised build.
  (void)time_limit;
  (void)stopping;
  (void)page_delay;
  return read_pdf(bytes, progress);
#endif
  int fds[2];
  if (::pipe(fds) != 0) throw ReadError("This PDF couldn't be read.");
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw ReadError("This PDF couldn't be read.");
  }
  if (pid == 0) {
    ::close(fds[0]);
    child_reads(fds[1], bytes, page_delay);
  }
  ::close(fds[1]);
  const auto deadline = Clock::now() + time_limit;
  std::string said;
  std::string outcome;
  bool timed_out = false, stopped = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    if (stopping && stopping()) {
      stopped = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, kLookMs)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    char buffer[1 << 16];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the child has finished (or died)
    said.append(buffer, static_cast<std::size_t>(n));
    // Each whole line: a page begun, or the outcome.
    for (std::size_t end; (end = said.find('\n')) != std::string::npos; said.erase(0, end + 1)) {
      json line = json::parse(said.substr(0, end), nullptr, false);
      if (line.is_object() && line.contains("page")) {
        if (progress) progress(line.value("page", 0), line.value("pages", 0));
      } else {
        outcome = said.substr(0, end);
      }
    }
  }
  ::close(fds[0]);
  if (timed_out || stopped) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) throw ReadError(kPdfTooSlow);
  if (stopped) throw ReadError("The service stopped while this PDF was being read.");
  json result = json::parse(outcome, nullptr, false);
  if (!result.is_object()) throw ReadError("This PDF couldn't be read.");
  if (result.contains("error"))
    throw ReadError(result.value("error", "This PDF couldn't be read."));
  try {
    return statement_of(result);
  } catch (const json::exception&) {
    throw ReadError("This PDF couldn't be read.");
  }
}

}  // namespace tarvel::import
