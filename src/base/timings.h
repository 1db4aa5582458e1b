// Every duration of the program, gathered so that tests can run the same code in milliseconds.
#pragma once

#include <chrono>

namespace quorvane {

using Duration = std::chrono::milliseconds;
using namespace std::chrono_literals;

struct Timings {
  Duration pollCycle = 5s;  // pause between two game list cycles
  // A game list's or the bot list's request: well inside a cycle, so that a hung service costs
  // its own games one cycle and nobody else anything.
  Duration feedRequestLimit = 4s;
  Duration gameInfoRequestLimit = 30s;  // the game details can be megabytes: they may take longer
  // ...but a details request that brings no byte for a cycle has hung: it is given up and asked
  // again at once, so that details back after an outage are shown within a cycle
  Duration gameInfoSilenceLimit = 5s;
  Duration gameInfoSlow = 8s;      // a details request unanswered this long is named on the page
  Duration detailsInterest = 10s;  // the game details are fetched while a page asked this recently
  Duration readvertiseInterval = 1s;  // the LAN screen fills within this between two polls
  Duration recordLifetime = 60s;      // how long a decoded game stays findable by UID
  Duration remoteReadDeadline = 15s;  // silence from the game host that counts as a broken link
  Duration emptyActionPeriod = 60s;   // local silence after which the watchdog feeds an action
  // Connect time-out of one reconnect attempt. Attempts overlap (one starts every
  // attemptSpacing), so one whose SYN was lost needs no long limit: a newer one is under way.
  Duration reconnectConnectLimit = 3s;
  Duration hostConnectLimit = 10s;     // connect time-out of the first connect to the game host
  Duration attemptSpacing = 500ms;     // a new reconnect attempt starts this often
  Duration reconnectAnswerLimit = 2s;  // a GPS_RECONNECT unanswered this long is tried again
  // Once protection is armed, a link whose peer's kernel has acknowledged nothing for this long
  // is dead (TCP keepalive probes and a bound on unacknowledged data; a quiet host still answers
  // them): a silent drop is mended at once instead of after the read deadline.
  Duration deadLinkLimit = 3s;
  // The same before the first action (lobby, loading), where a lost link ends the game: a
  // longer limit, so that probes lost on a lossy path do not throw the player out.
  Duration deadLinkLimitBeforePlay = 6s;
  Duration reconnectGiveUp = 11min;     // no host waits longer than 10 minutes for a player
  Duration spoofCheckDelay = 1s;        // delay of the spoof check after the slot table
  Duration offerAnswerLimit = 3s;       // a host that does not answer the GProxy++ offer by then
                                        // never will: the game's frames go on without it
  Duration announceInterval = 5s;       // at most one LAN announcement per interval
  Duration portRetryPause = 1s;         // pause before trying the next listener port
  Duration joinFirstFrameLimit = 10s;   // a join that sends nothing must not hold its place
  Duration writeLimit = 15s;            // a peer that reads nothing for this long breaks its link
  Duration acceptBackoffFirst = 100ms;  // pause after a failed accept (out of descriptors)...
  Duration acceptBackoffMax = 1s;       // ...doubling up to this while the failures go on
  Duration botListRetryFirst = 2s;      // pause after a failed fetch of the third-party bot list...
  // ...doubling up to this until it loads: a cycle, as the lists are asked again, since the
  // games of unknown hosts wait for it
  Duration botListRetryMax = 5s;
  Duration junkLogInterval = 60s;   // at most one line per interval about junk datagrams
  Duration uiRequestLimit = 5s;     // the page waits: a hung service must give way to an error
  Duration accountPostLimit = 30s;  // posts nobody waits for must still end, not pile up
};

}  // namespace quorvane
