// The URL record while it is being parsed, and its conversion to and from a finished Url.
#pragma once

#include <cstdint>
#include <string>

#include "url.h"

namespace url {

struct Record {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;  // serialised host; meaningful unless host_kind is kNone
  HostKind host_kind = HostKind::kNone;
  std::int32_t port = -1;
  // A list path is kept serialised ("/a/b"); path_segments counts its items.
  std::string path;
  std::size_t path_segments = 0;
  bool opaque_path = false;
  bool has_query = false;
  std::string query;
  bool has_fragment = false;
  std::string fragment;
  bool special = false;
  std::int32_t default_port = -1;

  void Clear();
};

class Builder {
 public:
  static Url Build(const Record& record);
  // The parts of base that relative parsing copies (scheme and special-ness are set by caller).
  static void CopyAuthority(const Url& base, Record& record);
  static void CopyPath(const Url& base, Record& record);
  static void CopyQuery(const Url& base, Record& record);
};

}  // namespace url
