// Notifications on Windows: balloons of the notification-area icon, while there is one.
#include "desktop/notifier.h"
#include "desktop/tray_win.h"

namespace quorvane {
namespace {

class TrayNotifier : public Notifier {
 public:
  void Notify(const Notice& notice, std::function<void()> onClick) override {
    (void)ShowTrayNotice(notice, std::move(onClick));
  }
};

}  // namespace

std::unique_ptr<Notifier> DesktopNotifier(const std::string&) {
  // The icon exists only while the window runs; a headless client has none.
  if (!TrayShown()) return nullptr;
  return std::make_unique<TrayNotifier>();
}

}  // namespace quorvane
