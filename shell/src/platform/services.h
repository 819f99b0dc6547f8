// The platform's plug-in services and the small types they share: single instance, opener and
// save dialog. Apart from platform.h so that units for other systems need nothing else.
#pragma once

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

}  // namespace platform
