#pragma once
// The application's tempo-sync adapter. `LinkSync` connects the running transport to a tempo
// session: while tempo sync is on, its thread "vesk-link" owns one network node and every 15 ms
// (one `SyncCycle`) adopts the session's tempo and start/stop state into the transport, proposes
// the user's own tempo and start/stop changes to the session, and publishes the session's timeline
// through `LinkTiming` for the audio thread's phase lock (lock.hpp). It keeps the status the
// status bar, the settings window and the agent's `set_link` show, records the on/off toggle and
// the output offset through a `SettingsWriter` (the application's writes the `link` table of
// config.toml), and answers the tempo-link switch (`view`, `set_enabled`, `set_offset_ms`) that
// the program hands the agent through an adapter of its own.
//
// A change of either side travels only while joined: on joining, the transport takes the session's
// tempo and start/stop state without proposing anything; afterwards the latest change on either
// side wins. Tempos within 0.01 BPM count as the same.
//
// Failures: a node that cannot join, or a thread that cannot be started, leaves the status "off"
// with the reason as `failure` (still switched on: the user switches off and on again to retry).
// Settings writes that fail are not reported.
//
// Threads: `LinkSync`'s operations from any thread (the GUI, the agent's workers). Switching on
// and off (and dropping) are serialised among themselves; switching off waits for the thread,
// which notices within one cycle and then drops its node (about 100 ms). The status and the
// transport reference each sit behind a short mutex, never held together nor across the node's
// calls; the timeline is published without a lock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "dorvek_link/clock.hpp"
#include "dorvek_link/net.hpp"
#include "dorvek_link/session.hpp"
#include "dorvek_serial/result.hpp"
#include "vesk_api/replies/perform.hpp"
#include "vesk_link/timing.hpp"

namespace vesk {
class Transport;
}

namespace vesk::link {

// What the adapter reports. `LinkSync::status` fills the four figures read from `LinkTiming`
// (`output_latency_ms`, `lock_error_ms`, `offset_ms`, `patch_latency_ms`) at the moment of the
// call; the stored copy keeps them empty.
struct LinkStatus {
  std::optional<double> output_latency_ms;
  std::optional<double> lock_error_ms;
  std::optional<std::string> failure;  // why the node is not running
  std::string state = "off";           // "off", "searching" or "joined"
  uint64_t peers = 0;                  // other peers in the own session
  double tempo_bpm = 0.0;
  double quantum = kDefaultQuantum;
  double offset_ms = 0.0;
  double patch_latency_ms = 0.0;
  bool running = false;           // tempo sync is switched on
  std::optional<bool> playing;    // the session's start/stop state, once a member used it

  // The status bar's line: "Link failed: {}", "Link: {peers} · {tempo} BPM",
  // "Link: searching for a session" or "Link off".
  std::string line() const;
  // The settings window's explanation of the output compensation, e.g.
  // "output 11.6 ms + patch 2.5 ms · in phase within 0.1 ms".
  std::string compensation_line() const;
  // The agent's record of it (`tempo_bpm` only while joined).
  api::LinkView view() const;

  bool operator==(const LinkStatus&) const = default;
};

// What the adapter needs of a network node (dorvek_link's `Link`, or a scripted fake in tests).
class LinkNode {
 public:
  virtual ~LinkNode() = default;
  virtual dorvek::link::SessionState state() const = 0;
  virtual void propose_tempo(int64_t at, double bpm) = 0;
  virtual void propose_start_stop(bool playing, int64_t at) = 0;
  virtual const dorvek::link::HostClock& clock() const = 0;
};

using NodeResult = dorvek::Result<std::unique_ptr<LinkNode>, dorvek::link::LinkError>;
using NodeFactory = std::function<NodeResult(const dorvek::link::SessionSettings&)>;
// Joins the local network with `Link::join`.
NodeResult join_network(const dorvek::link::SessionSettings& settings);
// The settings the adapter joins with, the session founded at `tempo`.
dorvek::link::SessionSettings adapter_settings(double tempo);

// Where the toggle and the offset are remembered. Failures are the writer's to swallow.
class SettingsWriter {
 public:
  virtual ~SettingsWriter() = default;
  virtual void write_enabled(bool enabled) = 0;
  virtual void write_offset_ms(double offset_ms) = 0;
};

// What the adapter's thread shares with `LinkSync`.
class SyncShared {
 public:
  SyncShared(std::shared_ptr<LinkTiming> timing, std::shared_ptr<Transport> transport);

  LinkTiming& timing() const { return *timing_; }
  std::shared_ptr<Transport> transport() const;
  void set_transport(std::shared_ptr<Transport> transport);
  LinkStatus status() const;
  void set_status(LinkStatus status);
  // Changes the stored status under its mutex.
  void edit_status(const std::function<void(LinkStatus&)>& edit);
  // The status when switched off.
  LinkStatus idle() const;

 private:
  std::shared_ptr<LinkTiming> timing_;
  mutable std::mutex transport_mutex_;
  std::shared_ptr<Transport> transport_;
  mutable std::mutex status_mutex_;
  LinkStatus status_;
};

// One reconciliation of the transport with the node, as the thread runs it every 15 ms; a value
// that remembers what the previous cycle saw. A transport the shell replaced (an audio restart) is
// met as on joining: it takes the session's tempo and start/stop state, and its own differences
// from the old one are not proposed to the session.
class SyncCycle {
 public:
  // Node host times become the timing clock's through the link origin: the time on the timing's
  // clock at which the node's clock reads 0.
  SyncCycle(SyncShared& shared, LinkNode& node);
  void run();

 private:
  SyncShared& shared_;
  LinkNode& node_;
  int64_t link_origin_;
  std::weak_ptr<Transport> transport_;  // the one the previous cycle saw
  float last_tempo_ = 0;
  bool last_playing_ = false;
  bool first_ = true;
  bool was_joined_ = false;
};

// How `LinkSync` starts its thread (tests inject a failing one); may throw `std::system_error`.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

class LinkSync final {
 public:
  struct Options {
    NodeFactory join = join_network;
    ThreadStarter start_thread;  // empty: std::thread
    int64_t cycle_us = 15'000;
  };

  // Switched on at once when `enabled` (the command line's choice, else the settings').
  static std::shared_ptr<LinkSync> create(std::shared_ptr<SettingsWriter> settings,
                                          std::shared_ptr<Transport> transport,
                                          std::shared_ptr<LinkTiming> timing, bool enabled, Options options);
  static std::shared_ptr<LinkSync> create(std::shared_ptr<SettingsWriter> settings,
                                          std::shared_ptr<Transport> transport,
                                          std::shared_ptr<LinkTiming> timing, bool enabled) {
    return create(std::move(settings), std::move(transport), std::move(timing), enabled, Options{});
  }
  // Stops and waits for the thread; writes nothing.
  ~LinkSync();
  LinkSync(const LinkSync&) = delete;
  LinkSync& operator=(const LinkSync&) = delete;

  // Switches on (no settings write).
  void start();
  // The transport made by an audio restart.
  void set_transport(std::shared_ptr<Transport> transport);
  LinkStatus status() const;

  // The tempo-link switch of the agent and the settings toggle; each answers the view after the
  // change. `set_enabled` switches and records the choice only when it changes something.
  api::LinkView view();
  api::LinkView set_enabled(bool on);
  api::LinkView set_offset_ms(double ms);

 private:
  LinkSync(std::shared_ptr<SettingsWriter> settings, std::shared_ptr<SyncShared> shared, Options options);
  void start_locked();
  void stop_locked();

  std::shared_ptr<SettingsWriter> settings_;
  std::shared_ptr<SyncShared> shared_;
  Options options_;
  std::mutex switching_;  // one switch at a time, held across its wait for the thread
  struct Runner {
    std::shared_ptr<std::atomic<bool>> stop;
    std::optional<std::thread> thread;
    bool enabled = false;
  };
  std::mutex runner_mutex_;
  Runner runner_;
};

}  // namespace vesk::link
