// sign_in: one OpenID Connect sign-in in the shell's own sign-in window. The identity provider's
// pages run there; the navigation to the loopback redirect address is caught before it loads and
// answered as the call's result.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "lib.h"
#include "platform/platform.h"
#include "signin/redirect_slot.h"

namespace signin {

// The redirect address the client registers; nothing listens there.
inline constexpr char kCallbackPrefix[] = "http://127.0.0.1:53684/callback";
inline constexpr char kCancelled[] = "Sign-in was cancelled.";
inline constexpr char kSignInLabel[] = "signin";
inline constexpr char kSignInTitle[] = "Sign in to Tarvel Budget";

// The sign-in window's navigation policy for one top-level navigation; true lets it happen.
// The callback delivers the whole address into `slot` and closes the window.
bool DecideSignInNavigation(const std::shared_ptr<shell::App>& app, RedirectSlot& slot,
                            const std::string& address);

// The sign-in window for a checked authorisation address, with its policy bound to `slot`.
platform::WindowSettings SignInWindowSettings(const std::shared_ptr<shell::App>& app,
                                              const std::shared_ptr<RedirectSlot>& slot,
                                              const std::string& address);

// The place of a sign_in call among all of them, taken on the main thread as the bridge delivers
// the call, where calls arrive in the page's order: of calls that overlap, the newest gets the
// window and every earlier one ends as cancelled.
std::uint64_t NextCallOrder();

// Runs sign_in; called on the task runtime with the call's `order`. The wait for the outcome runs
// on a blocking worker.
void SignIn(const std::shared_ptr<shell::App>& app, const std::string& url, std::uint64_t order,
            platform::BridgeReply reply);

// Which call the sign-in window belongs to next (main thread only): the newest call so far, and the
// one waiting for an open sign-in window to go before its own opens.
class Replacement {
 public:
  struct Waiting {
    std::shared_ptr<RedirectSlot> slot;
    std::string address;
  };
  std::uint64_t newest = 0;
  std::optional<Waiting> waiting;
};

}  // namespace signin
