// A failure answered as {"error": message} with an HTTP status.
#pragma once

#include <stdexcept>
#include <string>

namespace tarvel {

struct HttpError : std::runtime_error {
  HttpError(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

inline HttpError bad_request(const std::string& message) { return HttpError(400, message); }
inline HttpError not_found(const std::string& message) { return HttpError(404, message); }
inline HttpError conflict(const std::string& message) { return HttpError(409, message); }

}  // namespace tarvel
