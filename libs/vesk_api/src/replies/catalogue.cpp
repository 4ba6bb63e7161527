// The module catalogue records.

#include "reply_schema.hpp"
#include "vesk_api/replies/catalogue.hpp"

namespace vesk::api {
namespace {

using dorvek::serial::defaulted;
using dorvek::serial::field;
using dorvek::serial::record;

// Declares how four module catalogue structs map to reply objects, as compile-time tables that
// pair a JSON key with a pointer to a struct member and, where needed, a text explaining it. A
// ModuleInfo row gathers a module's ports, knobs and array controls, so the other three tables
// describe what hangs beneath it. The tables hold no module values and share no mutable state:
// values come from the struct instance being written. They sit in the unnamed namespace, so the
// macro lines at the end, which tie a type to its table, have to stay in the same source file.
constexpr auto kModulePort = record<ModulePort>(
    "ModulePort", "",
    field("name", &ModulePort::name),
    field("dir", &ModulePort::dir, "`\"input\"` or `\"output\"`."),
    field("knob", &ModulePort::knob,
          "Set on an input port that carries a knob: the knob's display name. Such a port is both "
          "a control that `set_param` writes and a socket that `connect` cables into; a cable "
          "modulates the knob around its authored value."),
    field("signal", &ModulePort::signal,
          "What kind of signal the port is meant to carry: `\"audio\"`, `\"control\"`, `\"phase\"`, "
          "`\"pitch\"` or `\"gate\"`. Advisory: every cable is the same stream and anything patches "
          "into anything, but the editor colours the socket and the cable by it, so an agent "
          "choosing what to patch into what reads it too. Absent means the port declares nothing "
          "(any signal): it works on whatever arrives."),
    field("channels", &ModulePort::channels,
          "How many channels the port means when that is not the usual stereo pair; in practice "
          "1, on a port that carries one channel (`stereo_split.l`, most control and gate ports). "
          "Absent means 2. Advisory, and the coercion is total: a one-channel output patched into "
          "a two-channel input is legal and means both channels carry the same signal; nothing is "
          "ever refused on a channel count. Named `channels` and not `width` because the `width` "
          "module's knob-carrying port is itself named `width` and means a stereo spread over 0 to 2."),
    defaulted("switches_mode", &ModulePort::switches_mode,
              "A mode inlet: cabling anything into this input changes what the block does, not "
              "just what it hears; the processing branches on whether the socket is connected at "
              "all, once for the whole render. `compressor.sidechain` keys the detector off the "
              "cable instead of the program; `lfo.phase` and `clock.phase` stop free-running and "
              "take the cable's phase; `note_seq.clock` advances the head on the cable's edges "
              "instead of on the transport; `sampler.scan` makes the cable the play-head; "
              "`switch.phase` lets the cable choose the lane instead of the bar. So a patch that "
              "puts a mere modulator here has switched the block over, and the flag answers "
              "whether a block can be keyed from outside before any cable exists. Omitted when "
              "false, which is nearly every port. The canvas draws a small upright fork above the "
              "same socket."));

// The key `default` is bound to the member default_value because `default` is a reserved word in
// C++ and cannot name a member. The two names are otherwise independent: renaming the member
// leaves replies alone, while changing the key changes what clients read. Labels count from min,
// not from zero: with min 1 and three labels, the value 3 has index 3 - 1 = 2 and takes the last
// label. `port` here and `knob` in ModulePort state the same link from its two ends, so the two
// should agree.
constexpr auto kModuleParam = record<ModuleParam>(
    "ModuleParam", "",
    field("control", &ModuleParam::control,
          "The knob's control id in the declaration; `set_param` also accepts it as a number "
          "written as text."),
    field("name", &ModuleParam::name),
    field("min", &ModuleParam::min),
    field("max", &ModuleParam::max),
    field("default", &ModuleParam::default_value),
    field("taper", &ModuleParam::taper,
          "How the knob's position maps to its value: `\"linear\"`, `\"log\"`, `\"stepped\"` (whole "
          "steps only) or `\"log_to_zero\"` (log over the top nine tenths of its travel, as for a "
          "fader's decibels or an envelope time's octaves, fading to exactly zero below; values "
          "are still written and read in natural units, and `min` is 0)."),
    field("unit", &ModuleParam::unit,
          "What the value is measured in: `\"hz\"`, `\"db\"`, `\"amplitude\"`, `\"s\"`, `\"ms\"`, "
          "`\"percent\"`, `\"st\"`, `\"oct\"`, or `\"none\"` (a plain number). Values are always "
          "written and read in this unit."),
    field("port", &ModuleParam::port,
          "The input port this knob rides on, when it has one: `connect` a cable into that port to "
          "modulate the knob around its value."),
    field("labels", &ModuleParam::labels,
          "Variant names for a stepped enum selector, indexed from `min`; `set_param` accepts any "
          "of them in place of the number."));

// The two pairs of bounds differ in force. With min_len 4 and max_len 16, a write of 3 or 17
// values is refused, but an element of 1.5 against a max of 1.0 is stored and then reported. A
// client therefore has to read `kind` before the bounds: on a score, the same 4 and 16 limit the
// ticks in a cycle and say nothing about how many notes it may hold.
constexpr auto kModuleArray = record<ModuleArray>(
    "ModuleArray",
    "An array-valued control a module declares (a sequencer pattern, a wavetable, any authored "
    "table). Arrays are structural document data rather than signals: no port, no modulation, and "
    "editing one recompiles. This is the declaration; one node's authored contents are the "
    "`ArrayView` in `get_graph`.",
    field("control", &ModuleArray::control),
    field("name", &ModuleArray::name),
    field("description", &ModuleArray::description),
    field("kind", &ModuleArray::kind,
          "What the control holds, and so which verb writes it: `\"steps\"`, one number per step, "
          "written with `set_array` (or `set_sequence` for a generated shape); or `\"notes\"`, a "
          "score of notes (at, len, pitch, …) written with `set_notes` and read back from the "
          "`notes` of each node in `get_graph`. It also changes the meaning of the four bounds "
          "below."),
    field("default", &ModuleArray::default_values,
          "A fresh node's contents. Empty on a `\"notes\"` control, whose default is a score rather "
          "than a list of numbers."),
    field("min_len", &ModuleArray::min_len,
          "Inclusive length bounds: a write outside them is refused (`min_len` equal to `max_len` "
          "pins a fixed-length table). On a `\"notes\"` control these are the lane's resolution "
          "bounds instead, in ticks per cycle."),
    field("max_len", &ModuleArray::max_len),
    field("min", &ModuleArray::min,
          "Advisory per-element range: out-of-range values are accepted and reported by "
          "validation, exactly as an out-of-range knob value is. On a `\"notes\"` control this is "
          "the pitch window, in octaves relative to A4."),
    field("max", &ModuleArray::max));

// primary_in and primary_out give the two ends a splice needs: putting a module into a cable from
// A to B means A into primary_in, then primary_out into B. Either may be missing, so a caller has
// to check both before splicing. The nested rows come from the types of the ports, params and
// arrays members, not from any reference to the tables above, so the order of the tables among
// themselves does not matter.
constexpr auto kModuleInfo = record<ModuleInfo>(
    "ModuleInfo", "",
    field("kind", &ModuleInfo::kind),
    field("ports", &ModuleInfo::ports),
    field("params", &ModuleInfo::params),
    defaulted("arrays", &ModuleInfo::arrays,
              "Array-valued controls this module declares; absent for the modules that declare "
              "none, so an array-less listing has no such member."),
    defaulted("primary_in", &ModuleInfo::primary_in,
              "The primary signal path's input port (for splice-style editing), when the module "
              "has one."),
    defaulted("primary_out", &ModuleInfo::primary_out));

}  // namespace
}  // namespace vesk::api

// The macro is used outside the namespaces, which is why each table is given by its full name
// while the type is given by its bare one. A new record needs both a table above and a line here.
// The lines run from the nested records to ModuleInfo, which holds them.
VESK_API_REPLY_RECORD(ModulePort, vesk::api::kModulePort)
VESK_API_REPLY_RECORD(ModuleParam, vesk::api::kModuleParam)
VESK_API_REPLY_RECORD(ModuleArray, vesk::api::kModuleArray)
VESK_API_REPLY_RECORD(ModuleInfo, vesk::api::kModuleInfo)
