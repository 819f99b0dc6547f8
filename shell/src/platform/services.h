// The platform's plug-in services and the small types they share: single instance, opener, save
// dialog and the system's processes. Apart from platform.h so that units for other systems need
// nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

// The result of an operation that can fail with a plain text.
class Status {
 public:
  static Status Ok() { return Status(); }
  static Status Error(std::string message) { return Status(std::move(message)); }
  bool ok() const { return !error_; }
  const std::string& message() const { return *error_; }

 private:
  Status() = default;
  explicit Status(std::string message) : error_(std::move(message)) {}
  std::optional<std::string> error_;
};

// ---------------------------------------------------------------------------------------------
// Services

// A second start's message: the working folder and every argument, the program path first.
struct StartMessage {
  std::string working_folder;
  std::vector<std::string> arguments;
  bool operator==(const StartMessage&) const = default;
};

// Called on the main thread of the first copy for each later start.
using SecondStartHandler = std::function<void(const StartMessage&)>;

class SingleInstance {
 public:
  enum class Claim { kFirst, kSecond };
  virtual ~SingleInstance() = default;
  // Claims the instance named after `app_id`. kFirst: this copy runs on and `handler` gets later
  // copies' messages. kSecond: a first copy runs and this copy's message (`message`) went to it,
  // or it did not take the message within the time-out; either way the caller ends with status 0.
  // An error is a fatal start-up failure.
  virtual std::variant<Claim, Status> claim(const std::string& app_id, const StartMessage& message,
                                            SecondStartHandler handler) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands `url` to the system's default handler; does not wait for the started program.
  virtual Status open(const std::string& url) = 0;
};

class SaveDialog {
 public:
  struct Answer {
    enum class Kind { kCancelled, kPath, kNotLocal };
    Kind kind = Kind::kCancelled;
    std::string value;  // the chosen local path (kPath) or the conversion error's text (kNotLocal)
  };
  virtual ~SaveDialog() = default;
  // Main thread. Shows the system's Save As dialog with `suggested_name` and nothing else set
  // (the system's own defaults stay, such as asking before replacing a file); `done` is called on
  // the main thread with the user's answer.
  virtual void show(const std::string& suggested_name, std::function<void(Answer)> done) = 0;
};

// What the shell asks of the operating system to run the local budget service for the user: where
// its own program lies, the user's folders, a connection probe, and a child process it starts and
// stops. Calls may block for a while; the shell makes them on the main thread before its first
// window and after its last.
class System {
 public:
  // A child started by start(); meaningful only to the System that made it.
  using Child = int;
  // A listening socket made by listen(), until start() hands it to a child.
  using Socket = int;
  // The descriptor a handed socket has in the child.
  static constexpr int kHandedDescriptor = 3;
  virtual ~System() = default;

  // The running program's own file, as an absolute path ("" when it cannot be told).
  virtual std::string own_path() = 0;
  // An environment variable's value; nothing when it is unset.
  virtual std::optional<std::string> environment(const std::string& name) = 0;
  // Whether `path` is a regular file (after symbolic links).
  virtual bool is_file(const std::string& path) = 0;
  // Whether `path` is a regular file that this user may run.
  virtual bool is_program(const std::string& path) = 0;
  // Whether something accepts a TCP connection at `address` (an IPv4 or IPv6 literal) and `port`
  // now. The connection is closed again at once.
  virtual bool accepts(const std::string& address, std::uint16_t port) = 0;
  // A TCP socket listening at `address` (an IPv4 or IPv6 literal) and `port`, with a queue long
  // enough for a page's first calls; connections wait there until whoever holds it accepts them.
  // Fails when the address cannot be had (something else holds the port).
  virtual std::variant<Socket, Status> listen(const std::string& address, std::uint16_t port) = 0;
  // Starts `program` (a path, never looked up in PATH) with `arguments` (not including the program
  // itself) as a child in its own process group, with this program's environment, its standard
  // output and error going to this program's standard error. The child ends when this program
  // does, even if this program is killed before it can stop it. Fails when it cannot be run.
  // A `handed` socket becomes the child's descriptor kHandedDescriptor and is closed here either
  // way, so it lives exactly as long as the child.
  virtual std::variant<Child, Status> start(const std::string& program,
                                            const std::vector<std::string>& arguments,
                                            std::optional<Socket> handed) = 0;
  // Whether the child is still running.
  virtual bool running(Child child) = 0;
  // Asks the child's process group to end, waits up to `grace` for the child, then ends the group
  // outright and waits for the child. Nothing happens for a child that has already ended.
  virtual void stop(Child child, std::chrono::milliseconds grace) = 0;
  // Waits on the calling thread.
  virtual void pause(std::chrono::milliseconds time) = 0;
};

}  // namespace platform
