#pragma once
// What a kind swap could not carry over, and what it moved: filled by the edit layer while it
// retypes a node, printed by the editor as one line and handed whole to the agent. Written as
// JSON, never read back.

#include <cstdint>
#include <string>
#include <vector>

#include "vesk_contract/command.hpp"

namespace vesk {

// A port with no counterpart on the new kind, and the cables lost with it.
struct DroppedPort {
  std::string name;
  PortDir dir = PortDir::Input;
  uint64_t cables = 0;
  bool operator==(const DroppedPort&) const = default;
};

// Cables that survived on a port matched by something other than its name.
struct RenamedPort {
  std::string from;
  std::string to;
  PortDir dir = PortDir::Input;
  uint64_t cables = 0;
  bool operator==(const RenamedPort&) const = default;
};

// A knob with no counterpart; its authored value is gone.
struct DroppedKnob {
  std::string name;
  float value = 0;
  bool operator==(const DroppedKnob&) const = default;
};

// A knob value carried over but clamped or rounded into the new range.
struct ClampedKnob {
  std::string name;
  float from = 0;
  float to = 0;
  bool operator==(const ClampedKnob&) const = default;
};

// An array control whose contents did not fit, or that had no counterpart.
struct DroppedArray {
  std::string name;
  std::string held;  // in words: "8 steps", "3 notes", "a curve"
  bool operator==(const DroppedArray&) const = default;
};

struct SwapReport {
  ModuleKind from;
  ModuleKind to;
  std::vector<DroppedPort> dropped_ports;
  std::vector<RenamedPort> renamed_ports;
  std::vector<std::string> new_ports;      // start unconnected
  std::vector<DroppedKnob> dropped_knobs;
  std::vector<std::string> new_knobs;      // at their declared defaults
  std::vector<ClampedKnob> clamped_knobs;
  std::vector<DroppedArray> dropped_arrays;
  std::vector<uint8_t> remapped_macros;    // slots from 0, re-pointed at the same-named knob
  std::vector<uint8_t> dropped_macros;     // slots from 0, cleared

  // Compiled once, in report.cpp (nine lists).
  SwapReport() = default;
  SwapReport(const SwapReport&);
  SwapReport(SwapReport&&) noexcept;
  SwapReport& operator=(const SwapReport&) = default;  // rare: compiled where used
  SwapReport& operator=(SwapReport&&) noexcept;
  ~SwapReport();

  bool operator==(const SwapReport&) const = default;

  // One line of what was lost, pieces joined by ", ": "lost 2 cables on sync (no sync on
  // lowpass), clamped q 30 → 20". Empty when nothing was lost.
  std::string summary() const;
  // True exactly when the summary is empty (computed without building it).
  bool is_lossless() const;
};

// The number form of the summary: shortest text, no exponent, no ".0" (3, 0.5, NaN, inf, -inf).
std::string trim(float v);

}  // namespace vesk

namespace dorvek::serial {

// Writers only: {"from":…,"to":…} then each list that is not empty, in field order.
template <>
struct Serial<vesk::SwapReport> {
  static void write(Writer& w, const vesk::SwapReport& r);
};
#define VESK_REPORT_ITEM(T)                   \
  template <>                                 \
  struct Serial<T> {                          \
    static void write(Writer& w, const T& v); \
  };
VESK_REPORT_ITEM(vesk::DroppedPort)
VESK_REPORT_ITEM(vesk::RenamedPort)
VESK_REPORT_ITEM(vesk::DroppedKnob)
VESK_REPORT_ITEM(vesk::ClampedKnob)
VESK_REPORT_ITEM(vesk::DroppedArray)
#undef VESK_REPORT_ITEM

DORVEK_DECLARE_SCHEMA(vesk::SwapReport)
DORVEK_DECLARE_SCHEMA(vesk::DroppedPort)
DORVEK_DECLARE_SCHEMA(vesk::RenamedPort)
DORVEK_DECLARE_SCHEMA(vesk::DroppedKnob)
DORVEK_DECLARE_SCHEMA(vesk::ClampedKnob)
DORVEK_DECLARE_SCHEMA(vesk::DroppedArray)

}  // namespace dorvek::serial
