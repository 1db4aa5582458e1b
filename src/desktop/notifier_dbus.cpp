// Notifications through the desktop's notification service, on the session bus. One task owns
// the bus connection: it sends the notices handed to it and hears which one the player clicked.
// Only the service's own signals count: the match names its bus name, which the bus resolves to
// the program that owns it.
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "desktop/notifier.h"

namespace quorvane {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr std::uint64_t kCallLimitUsec = 2'000'000;  // a service that does not answer is none
// Clicks remembered for notices still shown; past this the oldest are forgotten.
constexpr size_t kMaxShown = 256;

struct BusCloser {
  // Flushes before closing, so calls that sd-bus has accepted but not yet written still go out.
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

Bus OpenBus(const std::string& address) {
  sd_bus* raw = nullptr;
  if (address.empty()) return sd_bus_open_user(&raw) < 0 ? nullptr : Bus(raw);
  if (sd_bus_new(&raw) < 0) return nullptr;
  // Owned from here on, so that each failed step below releases the connection.
  Bus owned(raw);
  if (sd_bus_set_address(raw, address.c_str()) < 0) return nullptr;
  // A bus daemon expects a Hello call first; this makes sd_bus_start send it, so it must be set
  // before the start.
  if (sd_bus_set_bus_client(raw, 1) < 0) return nullptr;
  if (sd_bus_start(raw) < 0) return nullptr;
  return owned;
}

// The service's capabilities; none when it does not answer (there is no notification service).
std::optional<std::vector<std::string>> Capabilities(sd_bus* bus) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r =
      sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "GetCapabilities");
  // Blocks the caller for up to two seconds, the limit being in microseconds.
  if (r >= 0) r = sd_bus_call(bus, call, kCallLimitUsec, &error, &reply);
  sd_bus_message_unref(call);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  char** names = nullptr;
  r = sd_bus_message_read_strv(reply, &names);
  sd_bus_message_unref(reply);
  if (r < 0) return std::nullopt;
  std::vector<std::string> out;
  // The list and each string in it are the caller's to free; the test of n covers a null list.
  for (char** n = names; n && *n; ++n) {
    out.emplace_back(*n);
    free(*n);
  }
  free(static_cast<void*>(names));
  return out;
}

class DbusNotifier : public Notifier {
 public:
  DbusNotifier(Bus bus, bool markup) : bus_(std::move(bus)), markup_(markup) {
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // No slot is asked for, so the match lives as long as the bus. The bus name given as sender is
    // what keeps out signals from other programs.
    sd_bus_match_signal(bus_.get(), nullptr, kService, kPath, kInterface, "ActionInvoked",
                        &DbusNotifier::onAction, this);
    sd_bus_match_signal(bus_.get(), nullptr, kService, kPath, kInterface, "NotificationClosed",
                        &DbusNotifier::onClosed, this);
    // Started last: a bus connection must not be used by two threads at once, and run uses it
    // immediately.
    task_ = std::thread([this] { run(); });
  }
  // Waits for the task, and so for a click action it is running; an action must therefore not
  // destroy its own notifier. Notices still in queued_ are dropped. The eventfd is closed after
  // the join because the task polls it until then.
  ~DbusNotifier() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wakeTask();
    task_.join();
    if (wake_ >= 0) ::close(wake_);
  }

  void Notify(const Notice& notice, std::function<void()> onClick) override {
    {
      std::lock_guard lock(mu_);
      queued_.push_back({notice, std::move(onClick)});
    }
    wakeTask();
  }

 private:
  struct Queued {
    Notice notice;
    std::function<void()> onClick;
  };
  // A notice under way to the service, until its answer names its id.
  struct Pending {
    DbusNotifier* self;
    std::function<void()> onClick;
  };

  void wakeTask() {
    std::uint64_t one = 1;
    // The eventfd keeps its count until it is read, so a wake that lands between the task's look
    // at the queue and its poll makes that poll return at once.
    if (wake_ >= 0) (void)::write(wake_, &one, sizeof one);
  }

  void run() {
    while (true) {
      std::deque<Queued> queued;
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
        // Takes the whole queue in one step, so that sending happens without mu_ and Notify never
        // waits for the bus.
        queued.swap(queued_);
      }
      for (auto& q : queued) send(q);
      // Each call handles at most one message. Messages already read into sd-bus's own buffer no
      // longer make the descriptor readable, so they must be used up before the poll.
      while (sd_bus_process(bus_.get(), nullptr) > 0) {
      }
      waitForBus();
    }
  }

  void waitForBus() {
    pollfd fds[2] = {
        {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0},
        {wake_, POLLIN, 0}};
    std::uint64_t until = 0;
    int timeout = -1;
    if (sd_bus_get_timeout(bus_.get(), &until) >= 0 && until != UINT64_MAX) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC, &now);
      std::uint64_t nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000 +
                              static_cast<std::uint64_t>(now.tv_nsec) / 1000;
      // sd-bus gives an absolute monotonic time in microseconds, poll wants milliseconds from now.
      // Rounding up avoids waking just too early and spinning: 1500 microseconds left become (1500
      // + 999) / 1000 = 2 ms. The cap keeps the value within an int; a longer wait just goes round
      // the loop again.
      timeout =
          until <= nowUsec
              ? 0
              : static_cast<int>(std::min<std::uint64_t>((until - nowUsec + 999) / 1000, 60'000));
    }
    if (::poll(fds, 2, timeout) > 0 && (fds[1].revents & POLLIN)) {
      // One read sets the count back to zero, however many wakes came together.
      std::uint64_t count = 0;
      (void)::read(wake_, &count, sizeof count);
    }
  }

  void send(Queued& q) {
    sd_bus_message* call = nullptr;
    int r =
        sd_bus_message_new_method_call(bus_.get(), &call, kService, kPath, kInterface, "Notify");
    // The title is never escaped, since the "body-markup" capability speaks of the body alone.
    std::string title = NoticeText(q.notice.title, false);
    std::string body = NoticeText(q.notice.body, markup_);
    if (r >= 0) {
      // The arguments must match the type string exactly, as the compiler does not check them. The
      // 0u replaces no earlier notice, and the 2 counts the strings of the action list: a key and
      // its label.
      r = sd_bus_message_append(call, "susssas", "Quorvane", 0u, "quorvane", title.c_str(),
                                body.c_str(), 2, "default", "Show the game");
    }
    // No hints, and -1 leaves it to the service how long the notice stays.
    if (r >= 0) r = sd_bus_message_append(call, "a{sv}i", 0, -1);
    // On the heap, because the answer arrives after this function has returned. Until release, an
    // early return frees it.
    auto pending = std::make_unique<Pending>(Pending{this, std::move(q.onClick)});
    sd_bus_slot* slot = nullptr;
    if (r >= 0) {
      r = sd_bus_call_async(bus_.get(), &slot, call, &DbusNotifier::onAnswer, pending.get(),
                            kCallLimitUsec);
    }
    sd_bus_message_unref(call);
    if (r < 0) {
      Log("[notify] the notice could not be sent to the desktop: {}", std::strerror(-r));
      return;
    }
    // The call's slot owns what its answer needs, whether the answer comes or the bus closes.
    sd_bus_slot_set_destroy_callback(slot, [](void* data) { delete static_cast<Pending*>(data); });
    (void)pending.release();
    // Floating hands the slot to the bus. Dropping our reference without this would cancel the
    // call, and its answer would never be heard.
    sd_bus_slot_set_floating(slot, 1);
    sd_bus_slot_unref(slot);
  }

  static int onAnswer(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* pending = static_cast<Pending*>(data);
    std::uint32_t id = 0;
    // A call that runs into its time limit ends here as well, as sd-bus then delivers an error
    // reply of its own.
    if (sd_bus_message_is_method_error(reply, nullptr)) {
      const sd_bus_error* error = sd_bus_message_get_error(reply);
      Log("[notify] the desktop refused the notice: {}",
          error && error->message ? error->message : "");
      return 0;
    }
    if (sd_bus_message_read(reply, "u", &id) < 0) return 0;
    // Only now is the id known by which later signals name this notice. The emptied Pending is
    // deleted with its slot.
    pending->self->shown(id, std::move(pending->onClick));
    return 0;
  }

  void shown(std::uint32_t id, std::function<void()> onClick) {
    shown_[id] = std::move(onClick);
    order_.push_back(id);
    // The 257th id pushes out the first; erasing one that has already closed does nothing.
    if (order_.size() > kMaxShown) {
      shown_.erase(order_.front());
      order_.pop_front();
    }
  }

  static int onAction(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* self = static_cast<DbusNotifier*>(data);
    std::uint32_t id = 0;
    const char* action = nullptr;
    if (sd_bus_message_read(signal, "us", &id, &action) < 0) return 0;
    auto it = self->shown_.find(id);
    // Ids of notices that are not ours, or are forgotten, end here, as does a notice without an
    // action: calling an empty function would throw.
    if (it == self->shown_.end() || !it->second) return 0;
    // Runs on the task with mu_ free, so an action may call Notify, but a slow one holds up
    // sending and further signals.
    it->second();
    return 0;
  }

  static int onClosed(sd_bus_message* signal, void* data, sd_bus_error*) {
    auto* self = static_cast<DbusNotifier*>(data);
    std::uint32_t id = 0, reason = 0;
    if (sd_bus_message_read(signal, "uu", &id, &reason) < 0) return 0;
    self->shown_.erase(id);
    return 0;
  }

  Bus bus_;  // touched by the task alone once it runs
  const bool markup_;
  int wake_ = -1;
  std::map<std::uint32_t, std::function<void()>> shown_;  // the task's: clicks by notice id
  std::deque<std::uint32_t> order_;                       // the task's: oldest first
  std::mutex mu_;
  std::deque<Queued> queued_;  // under mu_
  bool stopping_ = false;      // under mu_
  std::thread task_;
};

}  // namespace

// Asks the service on the caller's thread, before the connection passes to the notifier's task.
std::unique_ptr<Notifier> DesktopNotifier(const std::string& bus) {
  Bus connection = OpenBus(bus);
  if (!connection) return nullptr;
  auto capabilities = Capabilities(connection.get());
  if (!capabilities) return nullptr;
  bool markup =
      std::find(capabilities->begin(), capabilities->end(), "body-markup") != capabilities->end();
  return std::make_unique<DbusNotifier>(std::move(connection), markup);
}

}  // namespace quorvane
