// The notification-area icon's balloons, for the notifier (window_win.cpp keeps the icon).
#pragma once

#include <functional>

#include "desktop/notifier.h"

namespace quorvane {

// Shows `notice` as a balloon of the icon; `onClick` runs on the GUI thread when the player
// clicks it. False while there is no icon (headless). Safe from any thread.
bool ShowTrayNotice(const Notice& notice, std::function<void()> onClick);
// Whether the icon is there.
bool TrayShown();

}  // namespace quorvane
