#include "signin/sign_in.h"

#include <asio/post.hpp>
#include <atomic>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "navigation/outside.h"
#include "signin/address_check.h"
#include "url.h"

namespace signin {
namespace {

using platform::WindowEvent;

// Asks the window labelled signin to close, from the task runtime as the policy must answer at
// once; window requests themselves belong to the main thread.
void CloseSignInWindowLater(const std::shared_ptr<shell::App>& app) {
  asio::post(app->env.tasks(), [app] {
    app->env.post([app] {
      if (auto window = app->env.find_window(kSignInLabel)) (void)window->close();
    });
  });
}

// Main thread: creates the window and attaches its destroyed handler.
void CreateSignInWindow(const std::shared_ptr<shell::App>& app,
                        const std::shared_ptr<RedirectSlot>& slot, const std::string& address) {
  auto created = app->env.create_window(SignInWindowSettings(app, slot, address));
  if (auto* error = std::get_if<platform::Status>(&created)) {
    slot->deliver(Outcome{false, error->message()});
    return;
  }
  std::get<std::shared_ptr<platform::Window>>(created)->listen([slot](WindowEvent event) {
    if (event == WindowEvent::kDestroyed) slot->deliver(Outcome{false, kCancelled});
  });
}

Replacement& ReplacementOf(shell::App& app) {
  if (!app.sign_in_replacement) app.sign_in_replacement = std::make_shared<Replacement>();
  return *app.sign_in_replacement;
}

// Main thread, once the old sign-in window is gone: the newest call's window opens.
void OpenForTheWaitingCall(const std::shared_ptr<shell::App>& app) {
  Replacement& replacement = ReplacementOf(*app);
  if (!replacement.waiting) return;
  Replacement::Waiting waiting = std::move(*replacement.waiting);
  replacement.waiting.reset();
  CreateSignInWindow(app, waiting.slot, waiting.address);
}

// Main thread: an open sign-in window is closed first (its own call then ends as cancelled), and
// the new one is made only once the old one is gone, so the label is free. Calls that come while
// it goes replace each other: only the newest waits on, every earlier one ends as cancelled.
void ReplaceSignInWindow(const std::shared_ptr<shell::App>& app, std::uint64_t order,
                         const std::shared_ptr<RedirectSlot>& slot, const std::string& address) {
  Replacement& replacement = ReplacementOf(*app);
  if (order < replacement.newest) {
    // A newer call got here first (the task runtime may run them in any order).
    slot->deliver(Outcome{false, kCancelled});
    return;
  }
  replacement.newest = order;
  if (replacement.waiting) {
    replacement.waiting->slot->deliver(Outcome{false, kCancelled});
    replacement.waiting = Replacement::Waiting{slot, address};
    return;
  }
  auto old = app->env.find_window(kSignInLabel);
  if (!old) {
    CreateSignInWindow(app, slot, address);
    return;
  }
  replacement.waiting = Replacement::Waiting{slot, address};
  const int listener = old->listen([app](WindowEvent event) {
    if (event == WindowEvent::kDestroyed) OpenForTheWaitingCall(app);
  });
  if (!old->close().ok()) {
    // A window that refuses to close stays under the label: creation then says why.
    old->unlisten(listener);
    OpenForTheWaitingCall(app);
  }
}

Outcome Wait(std::future<Outcome>& receiver) {
  try {
    return receiver.get();
  } catch (const std::future_error&) {
    // Every sender is gone without an outcome.
    return Outcome{false, kCancelled};
  }
}

}  // namespace

bool DecideSignInNavigation(const std::shared_ptr<shell::App>& app, RedirectSlot& slot,
                            const std::string& address) {
  const url::ParseResult parsed = url::parse(address);
  if (!parsed) return false;
  const std::string text = parsed.url->href();
  // A plain comparison of the start: anything after the prefix stays in the answer.
  if (std::string_view(text).starts_with(kCallbackPrefix)) {
    slot.deliver(Outcome{true, text});
    CloseSignInWindowLater(app);
    return false;
  }
  const std::string_view scheme = parsed.url->scheme();
  if (scheme == "https" || scheme == "about" || scheme == "data" || scheme == "blob") return true;
  if (scheme == "http" || scheme == "mailto") (void)app->opener->open(text);
  return false;
}

platform::WindowSettings SignInWindowSettings(const std::shared_ptr<shell::App>& app,
                                              const std::shared_ptr<RedirectSlot>& slot,
                                              const std::string& address) {
  return platform::WindowSettings{
      .label = kSignInLabel,
      .url = address,
      .title = kSignInTitle,
      .inner_size = {480, 720},
      .min_inner_size = std::nullopt,
      .centered = true,
      .on_navigation =
          [app, slot](const std::string& target) {
            return DecideSignInNavigation(app, *slot, target);
          },
      .on_new_window = navigation::OutsideNewWindows(*app->opener),
      .bridge = false,
  };
}

std::uint64_t NextCallOrder() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

void SignIn(const std::shared_ptr<shell::App>& app, const std::string& url, std::uint64_t order,
            platform::BridgeReply reply) {
  AddressCheck check =
      CheckSignInAddress(url, app->context->identity_host, app->context->maker_domain);
  if (!check.address) {
    reply.reject(std::move(check.failure));
    return;
  }
  auto slot = std::make_shared<RedirectSlot>();
  auto receiver = std::make_shared<std::future<Outcome>>(slot->receiver());
  // From here the window's handlers hold the only sender; if the window never comes or goes
  // without an outcome, the receiver sees the sender dropped.
  app->env.post([app, order, slot = std::move(slot), address = std::move(*check.address)] {
    ReplaceSignInWindow(app, order, slot, address);
  });
  asio::post(app->env.blocking(), [receiver, reply = std::move(reply)]() mutable {
    Outcome outcome = Wait(*receiver);
    if (outcome.ok) {
      reply.resolve(nlohmann::json(outcome.text).dump());
    } else {
      reply.reject(std::move(outcome.text));
    }
  });
}

}  // namespace signin
