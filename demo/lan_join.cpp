// Joining a LAN game.
#include "demo/lan_join.h"

#include <fmt/format.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "net/socket.h"
#include "protocol/frame.h"
#include "simnet/lobby_packets.h"

namespace quorvane::demo {
namespace {

using namespace simnet;

// One game client's side of a joined game.
class Player {
 public:
  Player(TcpConnection& conn, const JoinOptions& options) : conn_(conn), options_(options) {}

  // What the frame shows, and the answer a game client gives to it. False: the join failed.
  Result<bool> Take(const Bytes& frame) {
    // A reader that does not recognise the frame yields nothing, so each frame is offered to them
    // in turn. Only a refusal returns early.
    if (auto reason = ReadRejectJoin(frame)) return Fail("join refused: " + RejectReason(*reason));
    if (auto table = ReadSlotInfoJoin(frame)) showSlots(*table);
    if (auto player = ReadPlayerInfo(frame)) {
      names_[player->pid] = player->name;
      print(fmt::format("player {}: {}", player->pid, player->name));
    }
    if (auto chat = ReadHostChat(frame))
      print(fmt::format("[chat] {}: {}", name(chat->fromPid), chat->text));
    if (auto tick = ReadPing(frame)) Send(PongToHostPacket(*tick));
    if (auto size = ReadMapCheck(frame)) {
      print(fmt::format("map check: {} bytes, the map is here", *size));
      // The size sent back is the one the host just named; no map file is opened or measured.
      Send(MapSizePacket(*size));
    }
    if (IsW3gs(frame, protocol::w3gs::kCountdownStart)) print("the countdown has started");
    if (IsW3gs(frame, protocol::w3gs::kCountdownEnd)) print("the game has started");
    if (auto turn = ReadNumberedAction(frame)) takeTurn(*turn);
    return true;
  }

  // Called by the reading thread for answers and by the leaver thread for the leave; the lock
  // keeps their frames from mixing. The write's result is dropped, as JoinLanGame judges the
  // connection by its reads.
  void Send(const Bytes& frame) {
    std::lock_guard lock(writeMu_);
    (void)conn_.WriteAll(frame);
  }

  const TurnCount& Turns() const { return turns_; }

 private:
  // What the host sends (names, chat) is escaped: it cannot drive the terminal.
  void print(const std::string& line) { options_.print(EscapeControls(line)); }
  std::string name(std::uint8_t pid) {
    auto it = names_.find(pid);
    // Chat from a pid whose player info has not come is shown under its number.
    return it != names_.end() ? it->second : fmt::format("player {}", pid);
  }

  void showSlots(const SlotTable& table) {
    print(
        fmt::format("joined as player {}; the lobby has {} slots:", table.pid, table.slots.size()));
    for (size_t i = 0; i < table.slots.size(); ++i) {
      const Slot& s = table.slots[i];
      std::string who = s.status == SlotStatus::kOpen     ? "open"
                        : s.status == SlotStatus::kClosed ? "closed"
                        : s.computer                      ? "computer"
                                                          : fmt::format("player {}", s.pid);
      print(fmt::format("  slot {}: {} (team {})", i + 1, who, s.team + 1));
    }
  }

  // last_ is the highest turn so far and starts at 0, so turn 1 is expected first. After turn 5,
  // turn 8 adds 8 - 5 - 1 = 2 to lost and reports 6 to 7. If 7 then comes late, it counts as
  // doubled and lost stays at 2.
  void takeTurn(std::uint32_t turn) {
    ++turns_.received;
    if (turn <= last_) {
      ++turns_.doubled;
      print(fmt::format("turn {} came again after turn {}", turn, last_));
    } else {
      if (turn > last_ + 1) {
        turns_.lost += turn - last_ - 1;
        print(fmt::format("turns {} to {} never came", last_ + 1, turn - 1));
      }
      last_ = turn;
    }
    if (turn % 20 == 0) print(fmt::format("turn {}", turn));
    Send(KeepAlivePacket(turn));
  }

  TcpConnection& conn_;
  const JoinOptions& options_;
  // Guards writes to conn_ alone: names_, turns_ and last_ are used only by the thread that reads
  // frames.
  std::mutex writeMu_;
  std::map<std::uint8_t, std::string> names_;
  TurnCount turns_;
  std::uint32_t last_ = 0;
};

}  // namespace

Result<TurnCount> JoinLanGame(const JoinOptions& options, StopSignal& leave) {
  ListOptions list = options.list;
  // Replaces the caller's condition, so listening stops once the wanted name is seen rather than
  // after the whole wait.
  list.enough = [&](const std::vector<SeenGame>& seen) {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const SeenGame& s) { return s.game.name == options.game; });
  };
  auto seen = ListLanGames(list);
  if (!seen) return std::unexpected(seen.error());
  auto found = std::find_if(seen->begin(), seen->end(),
                            [&](const SeenGame& s) { return s.game.name == options.game; });
  if (found == seen->end())
    return Fail(fmt::format("no game named \"{}\" was advertised", options.game));
  const LanScreenGame& game = found->game;
  options.print(EscapeControls(fmt::format("joining \"{}\" at {}:{} as {}", game.name,
                                           found->from.ToString(), game.port, options.player)));
  auto conn = TcpConnection::Connect(found->from, game.port, std::chrono::seconds(5));
  if (!conn) return Fail("connection failed: " + conn.error().message);
  Player player(**conn, options);
  // Sent before the leaver thread starts, so even a leave signalled early follows the join
  // request.
  player.Send(ReqJoinPacket({game.hostCounter, game.entryKey, 6112, options.player}));
  StopSignal ended;
  std::atomic<bool> closedUnanswered = false;
  // The loop below blocks in its read, so another thread has to act on the leave. It closes only
  // the writing half first, which lets the host finish and close; after kLeaveWait the full close
  // ends the read.
  std::thread leaver([&] {
    leave.Wait();
    player.Send(PlayerLeavePacket(kLeaveLobby));
    (*conn)->CloseWrite();
    if (ended.WaitFor(kLeaveWait)) return;
    closedUnanswered = true;  // the other side waits for someone: the player goes anyway
    (*conn)->Close();
  });
  Result<TurnCount> outcome = TurnCount{};
  while (true) {
    auto frame = protocol::ReadPacket(**conn);
    if (!frame) {
      // Once leave is signalled, a failed read is the expected end of the game and not an error.
      if (!leave.Stopped()) outcome = Fail("connection lost: " + frame.error().message);
      break;
    }
    auto taken = player.Take(*frame);
    if (!taken) {
      outcome = std::unexpected(taken.error());
      break;
    }
  }
  // The leaver may still be waiting for leave, so both signals are needed before the join. With
  // ended set first, its wait returns at once and closedUnanswered stays false. The caller's
  // signal is therefore stopped on every return from here.
  ended.Stop();
  leave.Stop();
  leaver.join();
  if (outcome) {
    outcome = player.Turns();
    outcome->closedUnanswered = closedUnanswered;
  }
  return outcome;
}

}  // namespace quorvane::demo
