#pragma once
// The host's events in the plug-in: notes, note expressions, automation of the eight macro
// parameters, transport and raw MIDI, each arriving as a CLAP event in the process call's list.
// `apply_event` turns one into calls on the running plan (its transport and macro bank), the host
// bank and the recording ring; the block loop calls it for each event at its sample time.
// `apply_transport` turns a host transport record into the plan's transport. Raw MIDI goes through
// the MPE state and the controller rows, as MIDI input does in the program.
//
// Nothing here fails: events of other spaces, types or out of range are ignored, and a host's
// non-finite velocity plays as 0 while a non-finite expression value is dropped (one NaN in a voice
// would silence the whole output). An event shorter than its type's record is ignored.
//
// Threads: the audio thread, inside the process call. audio thread: no lock, no allocation

#include <cstdint>

#include "dorvek_midi/message.hpp"
#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/record.hpp"
#include "vesk_engine/runtime/plan.hpp"
#include "vesk_midi/mpe.hpp"
#include "vesk_midi/resolve.hpp"
#include "vesk_node/macro_bank.hpp"

namespace vesk::clap {

// What host events act on besides the plan: the host bank, the controller rows resolved at
// activation, the MPE state of the host's MIDI and the recording ring.
struct EventTargets {
  MacroBank& host_bank;
  midi::CcTable& cc;
  midi::MpeState& mpe;
  RecordTap& record;
};

// One host event.
// audio thread: no lock, no allocation
void apply_event(Plan& plan, EventTargets& to, const abi::EventHeader& event) noexcept;

// The host's transport: nothing when no flag is set; else the tempo, the time signature and,
// with the beat timeline, the loop (only an active, finite, forward one; otherwise cleared) and
// the position, as each is present; then always the playing flag.
// audio thread: no lock, no allocation
void apply_transport(Transport& transport, const abi::EventTransport& record) noexcept;

// A controller-type message onto every mapping row keyed by it, in table order: the row's knob
// value offered to the recording ring at `at`, then written into the plan.
// audio thread: no lock, no allocation
void apply_controllers(midi::CcTable& table, const dorvek::midi::MidiMessage& message, RecordTap& record, uint64_t at,
                       Plan& plan) noexcept;

}  // namespace vesk::clap
