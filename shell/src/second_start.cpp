#include "second_start.h"

#include "lib.h"

namespace shell {

void OnSecondStart(platform::Env& env, const platform::StartMessage& /*message*/) {
  const auto main = env.find_window(kMainLabel);
  if (!main) return;
  // Each request may fail (a window manager refusing focus, say); the next ones still go out.
  (void)main->unminimize();
  (void)main->show();
  (void)main->focus();
}

}  // namespace shell
