// tarvel-budget-service: the local budget service, or one of its administration subcommands.
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "base/options.h"
#include "budget_file/budget_file_command.h"
#include "people/admin.h"
#include "server.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const auto& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << tarvel::service_usage();
      return 0;
    }
  }
  if (tarvel::is_admin_command(args)) return tarvel::run_admin(args, std::cout, std::cerr);
  if (tarvel::is_budget_file_command(args)) {
    std::ios::sync_with_stdio(false);  // a large budget's file goes through these streams
    return tarvel::run_budget_file_command(args, std::cin, std::cout, std::cerr);
  }

  tarvel::ServiceConfig config;
  int handed_fd = -1;
  try {
    const auto parsed = tarvel::parse_args(args, {"local-sign-in"});
    config = tarvel::service_config(parsed);
    handed_fd = tarvel::handed_listen_fd(parsed);
  } catch (const tarvel::UsageError& e) {
    std::cerr << "tarvel-budget-service: " << e.what() << "\n"
              << "Try tarvel-budget-service --help.\n";
    return 2;
  } catch (const std::exception& e) {
    // The data folder cannot be made, a named file cannot be read, and the like.
    std::cerr << "tarvel-budget-service: " << e.what() << "\n";
    return 1;
  }

  // SIGTERM and SIGINT are taken by a waiting thread, which stops the server cleanly.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  try {
    tarvel::Service service(config);
    if ((handed_fd >= 0 ? service.adopt(handed_fd) : service.bind()) < 0) {
      std::cerr << "tarvel-budget-service: cannot listen on " << config.host << ":" << config.port
                << ": " << service.bind_error() << "\n";
      return 1;
    }
    std::atomic<bool> finished{false};
    std::thread waiter([&] {
      int received = 0;
      sigwait(&signals, &received);
      // A signal can come before the server has started listening; stop until it has ended.
      while (!finished) {
        service.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    std::cout << "listening on " << service.origin() << std::endl;
    bool ok = service.run();
    finished = true;
    // Wakes the waiting thread when the server ended by itself.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << "tarvel-budget-service: " << e.what() << "\n";
    return 1;
  }
}
