// Opening an address with the system's default handler on Windows (ShellExecuteExW).
#pragma once

#include "platform/services.h"

namespace platform::win32 {

class ShellOpener : public Opener {
 public:
  Status open(const std::string& url) override;
};

}  // namespace platform::win32
