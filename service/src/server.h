// The HTTP side of the service: routing through the table, sessions and budget access,
// JSON errors, CORS and the client's files.
#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ai/detect_steps/note_schedule.h"
#include "ai/job_queue.h"
#include "base/config.h"
#include "http/connection/connections.h"
#include "http/connection/turns.h"
#include "http/host_origin.h"
#include "people/sign_in/sign_in_attempts.h"
#include "store/db.h"

namespace tarvel {

class Service {
 public:
  // Opens (and migrates) the database named in the configuration; an older database is
  // upgraded once run() has begun, every call answering 503 with "upgrading" meanwhile. Throws
  // std::invalid_argument for a configuration that would be unsafe (local sign-in on an
  // address other than loopback).
  explicit Service(ServiceConfig config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Binds the configured host and port (0 picks a free one); answers the bound port, or -1
  // with bind_error() saying why.
  int bind();
  // Instead of bind(): serves on `sock`, a socket already listening on the configured host and
  // port that whoever started the service made (so calls made before the service ran wait in
  // its queue); answers its port, or -1 with bind_error() saying why.
  int adopt(int sock);
  const std::string& bind_error() const { return bind_error_; }
  // Serves until stop(); returns false when serving (or upgrading the database) failed.
  bool run();
  void stop();
  std::string origin() const;
  int port() const { return port_; }
  // Requests being handled now (for tests that watch a request through).
  int in_flight() const { return in_flight_; }
  // The database is being upgraded to this version's schema.
  bool upgrading() const { return upgrading_; }
  // Writers waiting in line for their turn at the database (for tests).
  std::size_t writers_waiting() const { return write_turns_.waiting(); }
  Db& db() { return *db_; }

 private:
  void handle(const httplib::Request& request, httplib::Response& response);
  // The work that runs beside the requests: the AI's jobs and the notes.
  void start_work();
  void upgrade();
  // Checks that run before the body is read; false when the request was refused (the answer
  // is then in `response`).
  bool admit(const httplib::Request& request, httplib::Response& response) const;
  void add_cors(const httplib::Request& request, httplib::Response& response) const;
  bool serve_client_page(const httplib::Request& request, httplib::Response& response) const;

  ServiceConfig config_;
  std::unique_ptr<Db> db_;
  // The AI's worker; made after the database and stopped before it closes.
  std::unique_ptr<ai::JobWorker> jobs_;
  std::unique_ptr<NoteSchedule> notes_;
  // Browser sign-ins waiting for the identity provider to send the browser back.
  SignInAttempts sign_in_attempts_;
  // Turns at the database, in the order requests came: reads run a few side by side; writes
  // queue on a line of their own, so a crowd of readers never stands between a write and the
  // writer.
  Turns read_turns_;
  Turns write_turns_{1};
  ConnectionServer server_;
  int port_ = 0;
  HostRules host_rules_;
  int listen_socket_ = -1;
  std::string bind_error_;
  std::atomic<int> in_flight_{0};
  std::atomic<bool> upgrading_{false};
  std::atomic<bool> upgrade_failed_{false};
  std::atomic<bool> stopping_{false};
  std::thread upgrade_;
};

}  // namespace tarvel
