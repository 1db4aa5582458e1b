/*
 * Runs a private D-Bus session bus in a child process and answers as the desktop's notification
 * service on it. The constructor starts the daemon, connects, registers the object and its name,
 * and only then starts the loop thread that processes the bus. Incoming calls are handled on that
 * thread with mu_ held, which lets other threads read the recorded notices or send a click through
 * the same connection. An eventfd wakes the loop out of its poll for a click or for the end.
 */
#include "testkit/fake_notifications.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <regex>

namespace quorvane::testkit {
namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

}  // namespace

FakeNotificationService::FakeNotificationService(bool markup, bool serve) : markup_(markup) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
    failure_ = "no /usr/bin/dbus-daemon";
    return;
  }
  // --nofork keeps the daemon as the direct child, so that the destructor's stop and wait reach
  // it.
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                               "--print-address=1"},
      std::vector<std::string>{});
  auto address = daemon_->WaitForOutput(std::regex("(unix:[^\\s]+)"));
  if (!address) {
    failure_ = "dbus-daemon did not start: " + daemon_->Output();
    return;
  }
  address_ = *address;
  if (!serve) return;
  if (sd_bus_new(&bus_) < 0 || sd_bus_set_address(bus_, address_.c_str()) < 0 ||
      sd_bus_set_bus_client(bus_, 1) < 0 || sd_bus_start(bus_) < 0) {
    failure_ = "could not connect to the test's bus";
    return;
  }
  // Static because sd-bus keeps a pointer to the table for as long as the object is registered.
  static const sd_bus_vtable kTable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("GetCapabilities", "", "as", &FakeNotificationService::onCapabilities,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationService::onNotify,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_SIGNAL("ActionInvoked", "us", 0),
      SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
      SD_BUS_VTABLE_END};
  // Requesting the name waits for the bus's reply, so the service already owns it when the
  // constructor returns.
  if (sd_bus_add_object_vtable(bus_, &object_, kPath, kInterface, kTable, this) < 0 ||
      sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
    failure_ = "could not serve the notifications";
    return;
  }
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Started last: until here the constructor uses the bus without mu_.
  loop_ = std::thread([this] { run(); });
}

// Also ends a partly built service: without a loop, a wake descriptor or a bus, those steps do
// nothing. The loop ends first because it uses all the others, and the daemon last because
// flushing the bus needs it running.
FakeNotificationService::~FakeNotificationService() {
  if (loop_.joinable()) {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    std::uint64_t one = 1;
    (void)::write(wake_, &one, sizeof one);
    loop_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  sd_bus_slot_unref(object_);
  if (bus_) sd_bus_flush_close_unref(bus_);
  if (daemon_) {
    daemon_->RequestStop();
    daemon_->Wait();
  }
}

void FakeNotificationService::run() {
  while (true) {
    pollfd fds[2];
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      // Handles everything queued before polling: messages sd-bus has already read in would not
      // make the descriptor readable again.
      while (sd_bus_process(bus_, nullptr) > 0) {
      }
      fds[0] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
    }
    fds[1] = {wake_, POLLIN, 0};
    // A write made after the lock was released is not lost, since the eventfd's count stays
    // readable until read. Reading sets it back to zero; otherwise each later poll would return at
    // once.
    if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t count = 0;
      (void)::read(wake_, &count, sizeof count);
    }
  }
}

int FakeNotificationService::onCapabilities(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<FakeNotificationService*>(data);
  // The number before the strings must match how many follow, as sd-bus reads that many arguments.
  if (self->markup_)
    return sd_bus_reply_method_return(m, "as", 3, "body", "body-markup", "actions");
  return sd_bus_reply_method_return(m, "as", 2, "body", "actions");
}

// Called with mu_ held (by the loop's processing).
int FakeNotificationService::onNotify(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* self = static_cast<FakeNotificationService*>(data);
  const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
  std::uint32_t replaces = 0;
  char** actions = nullptr;
  int r = sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body);
  if (r >= 0) r = sd_bus_message_read_strv(m, &actions);
  if (r < 0) return r;
  // The strings point into the message, so Shown takes copies. Ids count up from 1: the second
  // notice gets 2.
  Shown shown{self->nextId_++, app, summary, body, {}};
  for (char** a = actions; a && *a; ++a) {
    shown.actions.emplace_back(*a);
    // Unlike the strings above, the action list is allocated for the caller, each entry and the
    // array itself.
    free(*a);
  }
  free(static_cast<void*>(actions));
  self->notices_.push_back(shown);
  self->shown_.notify_all();
  return sd_bus_reply_method_return(m, "u", shown.id);
}

std::vector<FakeNotificationService::Shown> FakeNotificationService::Notices() {
  std::lock_guard lock(mu_);
  return notices_;
}

bool FakeNotificationService::WaitForNotices(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // Counts all notices since the start, not new ones: after two, waiting for 2 returns at once and
  // the next needs 3.
  return shown_.wait_for(lock, limit, [&] { return notices_.size() >= count; });
}

void FakeNotificationService::Click(std::uint32_t id) {
  {
    std::lock_guard lock(mu_);
    sd_bus_emit_signal(bus_, kPath, kInterface, "ActionInvoked", "us", id, "default");
    sd_bus_flush(bus_);
  }
  // Makes the loop go round again and ask sd-bus afresh which events to poll for.
  std::uint64_t one = 1;
  (void)::write(wake_, &one, sizeof one);
}

// Uses a connection of its own, so the signal differs from the service's only in its sender. It
// needs no lock, as it touches only address_, which is fixed after construction.
void FakeNotificationService::ClickAsStranger(std::uint32_t id) {
  sd_bus* stranger = nullptr;
  if (sd_bus_new(&stranger) < 0) return;
  if (sd_bus_set_address(stranger, address_.c_str()) >= 0 &&
      sd_bus_set_bus_client(stranger, 1) >= 0 && sd_bus_start(stranger) >= 0) {
    sd_bus_emit_signal(stranger, kPath, kInterface, "ActionInvoked", "us", id, "default");
    // The bus handles a connection's messages in order: once it answers this, it has routed
    // the signal.
    sd_bus_message* reply = nullptr;
    sd_bus_call_method(stranger, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus", "GetId", nullptr, &reply, "");
    sd_bus_message_unref(reply);
  }
  sd_bus_flush_close_unref(stranger);
}

}  // namespace quorvane::testkit
