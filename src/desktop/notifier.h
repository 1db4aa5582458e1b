// Desktop notifications: a few words the player sees outside the page (a watched game is
// hosted), and what a click on them does.
//
// Linux: the desktop's notification service (org.freedesktop.Notifications on the session bus,
// through sd-bus). Windows: a balloon of the notification-area icon.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvane {

struct Notice {
  std::string title;
  std::string body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows `notice`; `onClick` runs (on a task of the notifier) when the player clicks it. Safe
  // from any thread; never waits for the desktop.
  virtual void Notify(const Notice& notice, std::function<void()> onClick) = 0;
};

// The desktop's notifications, or none where there is nobody to show them (no session bus, no
// notification service, no icon). `bus`: the address of the session bus to use; empty: the
// user's own.
std::unique_ptr<Notifier> DesktopNotifier(const std::string& bus = "");

// `text` as a notification may carry it: valid UTF-8 without control or direction-changing
// characters (each becomes U+FFFD); with `markup`, "&", "<" and ">" escaped as well.
std::string NoticeText(std::string_view text, bool markup);

}  // namespace quorvane
