// The OSC binding records.

#include "scoped_record.hpp"
#include "vesk_api/replies/osc.hpp"

namespace vesk::api::osc {

// Sets both macro members in one call so that the number and the name cannot disagree; assigning
// `slot` alone would leave an old or missing name beside it. The caller passes a zero-based slot
// from 0 to 7, as nothing is clamped here. As a member function, its definition has to stand
// outside the unnamed namespace below.
void OscBindingView::set_macro(uint8_t s) {
  slot = s;
  // Slot 2 becomes `Macro 3`. The addition is done in unsigned, so it cannot wrap within eight
  // bits, and std::to_string receives a number and prints digits.
  macro_name = "Macro " + std::to_string(unsigned(s) + 1);
}

namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Shared by the binding and the learn record, so an armed learn and the row it leads to offer the
// same verbs.
constexpr const char* kTransportVerb = "Transport target: `play`, `stop`, `toggle` or `tempo`.";

// The target decides which other members count: `array` and `full_range` go with `randomize`,
// while `state`, `pattern`, `from_top` and `quantize` go with `launch`. Test `pattern` before
// `state`, because a given pattern wins; unlike the MIDI launch row, `state` has no `pattern`
// value to announce it. For a knob or macro with `range` [20, 120], an incoming 45 normalizes to
// (45 - 20) / 100 = 0.25, and to 0.75 with `invert`. Leaving out the range means the sender is
// expected to send 0 to 1 already.
constexpr auto kOscBindingView = record<OscBindingView>(
    "OscBindingView",
    "One machine-local OSC binding, plus whether it resolves against the patch the server "
    "currently holds. Exactly one target is set: `node` with `control` (a knob), `slot` (a macro, "
    "0-7), `transport`, `launch` (a block), `randomize` (a block whose step lanes the message "
    "rolls), or `take`.",
    field("address", &OscBindingView::address,
          "The bound address, plain (`/vesk/cutoff`); the sender may use OSC 1.0 address patterns "
          "to reach several bound addresses at once."),
    field("node", &OscBindingView::node, "Knob target: node id, `index:generation`."),
    field("control", &OscBindingView::control, "Knob target: knob (param) name."),
    field("slot", &OscBindingView::slot,
          "Macro target: which macro, 0-7 (slot 0 is `Macro 1`), the numbering `set_macro`, "
          "`morph` and `osc` share."),
    field("macro_name", &OscBindingView::macro_name,
          "Macro target as a player names it: `Macro 3` for slot 2."),
    field("transport", &OscBindingView::transport, kTransportVerb),
    field("launch", &OscBindingView::launch, "Launch target: node id or display name."),
    field("randomize", &OscBindingView::randomize,
          "Randomize target: node id or display name; the message rolls its step lanes, one undo "
          "entry per press."),
    defaulted("take", &OscBindingView::take,
              "Take target: the message does what ⌥R does, arming a take on the selection and "
              "punching out on the next press. No target of its own, like `transport`."),
    field("array", &OscBindingView::array, "Randomize rows: one lane by name; absent is every lane."),
    defaulted("full_range", &OscBindingView::full_range,
              "Randomize rows: the whole declared range (the ⌥⇧D roll) rather than the range the "
              "lane already has (the ⌥D roll)."),
    field("state", &OscBindingView::state, "Launch rows: what firing does, `on`, `off` or `toggle`."),
    field("pattern", &OscBindingView::pattern,
          "Launch rows: the pattern name firing selects; `state` is ignored when this is given."),
    defaulted("from_top", &OscBindingView::from_top, "Launch rows: whether the part also rewinds on the way on."),
    field("quantize", &OscBindingView::quantize, "Launch rows: the grid it lands on; absent is the next bar."),
    field("range", &OscBindingView::range,
          "The span the sender sweeps, `[low, high]`; absent is `[0, 1]`. Values keep their full "
          "floating-point resolution, normalized against this span, never reduced to 128 MIDI "
          "steps."),
    defaulted("invert", &OscBindingView::invert, "Whether the sweep runs backwards."),
    field("dangling", &OscBindingView::dangling,
          "Absent when the row resolves against the current patch; otherwise why it does not. "
          "Dangling rows are ignored at play time, never fatal."));

// `enabled` is the wish and `state` the outcome, so they can differ: a port that cannot be bound
// gives `enabled` true, `state` `failed` and a text in `failure`. In that case `port` is the one
// asked for, not one in use, so only `listening` makes it a port to send to. `last_unmatched`
// holds a single address; the fuller list is the `seen` member of the bindings reply.
constexpr auto kOscServerView = record<OscServerView>(
    "OscServerView",
    "The standalone application's OSC listener, present only where a shell owns one; absent when "
    "the service runs without a window, where bindings still read and write but nothing listens.",
    field("enabled", &OscServerView::enabled,
          "The toggle: what was asked. Kept machine-locally in the same `[osc]` table the Settings "
          "toggle flips."),
    field("state", &OscServerView::state, "What the listener is doing: `off`, `listening` or `failed`."),
    field("port", &OscServerView::port,
          "The UDP port: the bound port while listening, the asked-for port otherwise."),
    field("received", &OscServerView::received, "Messages dispatched since the listener started."),
    field("parse_errors", &OscServerView::parse_errors,
          "Datagrams dropped as malformed or because the queue overflowed."),
    field("last_unmatched", &OscServerView::last_unmatched,
          "The most recent address that matched no row, so that what the sender is already saying "
          "can be bound."),
    field("failure", &OscServerView::failure,
          "Why the socket failed to bind, when the listener was asked for and is not running."));

// Describes a row that does not exist yet, so it holds the target but no address. It has no `slot`
// member: a macro can be the target of a stored row but is not among the targets a learn can
// report. Launch and randomize targets are node ids here, whereas a stored row may also use a
// display name.
constexpr auto kOscLearnView = record<OscLearnView>(
    "OscLearnView",
    "A pending OSC learn: what the next unmatched address will bind to. Exactly one target is set: "
    "`node` with `control` (a knob), `launch`, `randomize`, `transport` or `take`; `label` is the "
    "text the Settings line shows.",
    field("node", &OscLearnView::node, "Knob target: node id, `index:generation`."),
    field("control", &OscLearnView::control, "Knob target: knob (param) name."),
    field("launch", &OscLearnView::launch, "Launch target: node id."),
    field("randomize", &OscLearnView::randomize,
          "Randomize target: node id, with `full_range` when the armed roll is the ⌥⇧D one."),
    defaulted("full_range", &OscLearnView::full_range, "Randomize learn: the ⌥⇧D roll."),
    field("transport", &OscLearnView::transport, kTransportVerb),
    defaulted("take", &OscLearnView::take, "Take target: the armed learn binds the take arm."),
    field("label", &OscLearnView::label,
          "The target in the user's words, such as `Ladder — cutoff` or `drums (launch)`."));

// `messages` and `activity` answer different questions. A fader that repeats 0.5 a hundred times
// has `messages` at 100 and `activity` at 0, while one that is being moved stands out after far
// fewer messages. A bang has no numeric argument, so its missing `value` must not be shown as
// zero.
constexpr auto kOscSeenView = record<OscSeenView>(
    "OscSeenView",
    "One unbound address the listener heard, a row of the bind picker. A controller application "
    "streams most of its surface constantly, so `activity` is what tells the control being moved "
    "from the chatter around it.",
    field("address", &OscSeenView::address, "The address as the sender wrote it."),
    field("value", &OscSeenView::value,
          "The first numeric argument of its last message; absent for a bang."),
    field("activity", &OscSeenView::activity,
          "0 to 1: how much the value is moving now; 0 is an address that only repeats itself."),
    field("messages", &OscSeenView::messages, "Messages heard on it."),
    field("age_seconds", &OscSeenView::age_seconds, "Seconds since its last message."));

// Several members need care when they are missing or empty. An empty `seen` on any action other
// than `seen` says nothing about what the listener heard. An absent `server` means that no
// listener exists in this process, which differs from a present one whose `state` is `off`. `note`
// matters after an unbind by address, since that can remove more rows than the caller had in mind.
constexpr auto kOscBindingsView = record<OscBindingsView>(
    "OscBindingsView",
    "What `osc` answers: the active set's OSC rows, each flagged with whether it resolves, plus "
    "the listener where a shell has one.",
    field("bindings", &OscBindingsView::bindings,
          "The active binding set's name; absent for the default set (`midi.toml`), the same set "
          "the MIDI rows live in."),
    defaulted("unsaved", &OscBindingsView::unsaved,
              "True when a named set holds rows not yet written by `save_bindings`."),
    defaulted("config_path", &OscBindingsView::config_path, "The file the active set lives in."),
    field("rows", &OscBindingsView::rows, "The OSC rows."),
    field("server", &OscBindingsView::server,
          "The standalone application's listener; absent where no shell owns one (a server without "
          "a window edits rows the standalone application will play)."),
    field("learning", &OscBindingsView::learning,
          "The pending learn, while one is armed: the address picked or typed in the bind picker "
          "binds to this. Absent when nothing listens."),
    defaulted("seen", &OscBindingsView::seen,
              "Filled for the `seen` action only: the unbound addresses the listener has heard, the "
              "one being moved first."),
    field("note", &OscBindingsView::note,
          "What a `bind` or `unbind` did beyond the rows themselves: that an address-only unbind "
          "removed every row on the address, or that a bind joined an address already driving "
          "something."));

}  // namespace
}  // namespace vesk::api::osc

// Each record constant above has its line here, after the closing of the unnamed namespace that
// holds them. The qualified names still reach inside it, but only from this source file. The first
// argument matches the inner namespace of the types, `osc`.
VESK_API_SCOPED_REPLY_RECORD(osc, OscBindingView, vesk::api::osc::kOscBindingView)
VESK_API_SCOPED_REPLY_RECORD(osc, OscServerView, vesk::api::osc::kOscServerView)
VESK_API_SCOPED_REPLY_RECORD(osc, OscLearnView, vesk::api::osc::kOscLearnView)
VESK_API_SCOPED_REPLY_RECORD(osc, OscSeenView, vesk::api::osc::kOscSeenView)
VESK_API_SCOPED_REPLY_RECORD(osc, OscBindingsView, vesk::api::osc::kOscBindingsView)
