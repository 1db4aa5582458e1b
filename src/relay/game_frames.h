// What the game's own frames tell the relay: how many went each way, the player's id, how far
// the game has come, who lags, and whether the host refused the join or heard the leave. No
// decisions of protection or reconnection: those read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::relay {

class GameFrames {
 public:
  using Time = std::chrono::steady_clock::time_point;

  // Frames each way, the join included.
  std::int64_t FromLocal() const { return fromLocal_; }
  std::int64_t FromHost() const { return fromHost_; }
  void CountLocal(std::int64_t frames = 1) { fromLocal_ += frames; }
  // Counts `frames` of the host's; the count after the first of them.
  std::int64_t CountHost(std::int64_t frames = 1) {
    fromHost_ += frames;
    return fromHost_ - frames + 1;
  }

  std::uint8_t Pid() const { return pid_; }
  void SlotTable(std::uint8_t pid) { pid_ = pid; }
  bool Started() const { return started_; }
  void CountdownEnded() { started_ = true; }
  bool ActionReceived() const { return actionReceived_; }
  Time LastAction() const { return lastAction_; }
  // A game step from the host (or an empty action standing in for one) at `now`.
  void Action(Time now) {
    actionReceived_ = true;
    lastAction_ = now;
  }
  void EmptyActionFed(Time now) { lastAction_ = now; }

  const std::vector<std::uint8_t>& Laggers() const { return laggers_; }
  void LagStarts(std::span<const std::uint8_t> players);
  void LagStops(std::uint8_t player);

  // The host refused the join, and why in a player's words; empty until it does.
  const std::string& Rejected() const { return rejected_; }
  void Reject(std::uint32_t code);

  bool LeaveSent() const { return leaveSent_; }
  void LeaveGoes() { leaveSent_ = true; }

  // "joining", "lobby", "loading" or "playing".
  std::string_view Stage() const;

 private:
  std::int64_t fromLocal_ = 0, fromHost_ = 0;
  std::uint8_t pid_ = 0;
  bool started_ = false;
  bool actionReceived_ = false;
  Time lastAction_{};
  std::vector<std::uint8_t> laggers_;
  std::string rejected_;
  bool leaveSent_ = false;
};

}  // namespace quorvane::relay
