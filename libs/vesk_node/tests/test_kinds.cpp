/*
 * Describes a set of module kinds as constant data and gathers them in one registry. Small helpers
 * fill in knobs and ports, the port and parameter arrays are made from these, and each ModuleSpec
 * takes its arrays by position. build() then registers the specs and attaches arrays, timing, tail
 * and companions, and test_registry() keeps the result. Control numbers tie the pieces together: a
 * knob, its ParamSpec, a sync switch and an array's knob references must agree on them, and the
 * compiler does not check that.
 */
#include "test_kinds.hpp"

#include <memory>

namespace vesk::test {

namespace {

std::unique_ptr<Node> make_silent() { return std::make_unique<SilentNode>(); }

constexpr PortSpec in_port(std::string_view name, Signal s = Signal::Audio, bool needs_feed = true) {
  PortSpec p;
  p.name = name;
  p.description = "input";
  p.dir = PortDir::Input;
  p.signal = s;
  p.needs_feed = needs_feed;
  return p;
}

constexpr PortSpec out_port(std::string_view name, Signal s = Signal::Audio) {
  PortSpec p;
  p.name = name;
  p.description = "output";
  p.dir = PortDir::Output;
  p.signal = s;
  return p;
}

// A knob port is an input that carries a knob. Port and knob are named separately: the
// oscillators' "pitch" port holds the "freq" knob, and the parameter row goes by the knob's name.
// Unlike in_port, this leaves needs_feed at the default of PortSpec.
constexpr PortSpec knob_port(std::string_view name, KnobSpec k, Signal s = Signal::Control) {
  PortSpec p;
  p.name = name;
  p.description = "knob";
  p.dir = PortDir::Input;
  p.signal = s;
  p.knob = k;
  return p;
}

// The numbers run control, default, min, max, and swapping two of them can still compile. Role 9
// is the fallback, taken below only by the folder's "amount".
constexpr KnobSpec knob(std::string_view name, uint16_t control, float def, float min, float max,
                        Unit unit = Unit::None, Taper taper = Taper::Linear, uint8_t role = 9) {
  KnobSpec k;
  k.name = name;
  k.control = control;
  k.default_value = def;
  k.min = min;
  k.max = max;
  k.unit = unit;
  k.taper = taper;
  k.role = role;
  return k;
}

// ---- svf ----
constexpr KnobSpec svf_cutoff() {
  KnobSpec k = knob("cutoff", 0, 1000, 20, 20000, Unit::Hz, Taper::Log, 0);
  // Five octaves per unit of modulation. 20 to 20000 Hz is about 9.97 octaves, so one unit moves
  // the cutoff by about half its travel.
  k.mod_scale = ModScale::natural(5.0f);
  k.group = "response";
  return k;
}
constexpr std::string_view kSvfWords[] = {"filter", "lowpass", "highpass", "bandpass", "resonant"};
constexpr PortSpec kSvfPorts[] = {
    in_port("in"),
    knob_port("cutoff", svf_cutoff()),
    knob_port("resonance", knob("resonance", 1, 0.2f, 0, 1, Unit::None, Taper::Linear, 1)),
    in_port("key", Signal::Pitch, false),
    knob_port("track", knob("track", 2, 0, 0, 1, Unit::None, Taper::Linear, 20)),
    out_port("lp"),
    out_port("hp"),
    out_port("bp"),
};
// Each row repeats its knob: name, default, min, max, then control. A range changed in the port
// array has to be changed here too, or the two descriptions of one control drift apart.
constexpr ParamSpec kSvfParams[] = {
    {"cutoff", 1000, 20, 20000, 0}, {"resonance", 0.2f, 0, 1, 1}, {"track", 0, 0, 1, 2}};

// ---- vca ----
constexpr std::string_view kVcaWords[] = {"amplifier", "gain", "level"};
constexpr PortSpec kVcaPorts[] = {
    in_port("in"),
    knob_port("cv", knob("cv", 0, 1, 0, 1, Unit::None, Taper::Linear, 4)),
    out_port("out"),
};
constexpr ParamSpec kVcaParams[] = {{"cv", 1, 0, 1, 0}};

// ---- oscillators ----
constexpr KnobSpec freq_knob() {
  KnobSpec k = knob("freq", 0, 440, 20, 20000, Unit::Hz, Taper::Log, 0);
  // Both oscillators share this knob. One unit of modulation is one octave, about a tenth of the
  // travel.
  k.mod_scale = ModScale::natural(1.0f);
  return k;
}
constexpr std::string_view kDutyAliases[] = {"width"};
// The second name, "width", belongs to the port and not to the knob. The range stops short of 0
// and 1, where a pulse would hold one level and make no tone.
constexpr PortSpec duty_port() {
  PortSpec p = knob_port("duty", knob("duty", 1, 0.5f, 0.05f, 0.95f, Unit::None, Taper::Linear, 26));
  p.aliases = kDutyAliases;
  return p;
}
constexpr std::string_view kPulseWords[] = {"oscillator", "pulse", "square"};
constexpr PortSpec kPulsePorts[] = {knob_port("pitch", freq_knob(), Signal::Pitch), duty_port(),
                                    out_port("out")};
constexpr ParamSpec kPulseParams[] = {{"freq", 440, 20, 20000, 0}, {"duty", 0.5f, 0.05f, 0.95f, 1}};
constexpr std::string_view kSawWords[] = {"oscillator", "saw", "sawtooth"};
constexpr PortSpec kSawPorts[] = {knob_port("pitch", freq_knob(), Signal::Pitch), out_port("out")};
constexpr ParamSpec kSawParams[] = {{"freq", 440, 20, 20000, 0}};

// ---- mixer ----
constexpr std::string_view kMixerWords[] = {"mix", "sum"};
constexpr PortSpec kMixerPorts[] = {
    knob_port("level", knob("level", 0, 1, 0, 1, Unit::None, Taper::Linear, 4)), out_port("out")};
constexpr ParamSpec kMixerParams[] = {{"level", 1, 0, 1, 0}};

// ---- lfo ----
constexpr KnobSpec lfo_rate() {
  KnobSpec k = knob("rate", 0, 2, 0.01f, 100, Unit::Hz, Taper::Log, 3);
  // Synced, the rate runs over the same numbers, 0.01 to 100, but counted per beat. The 2 is the
  // control number of the switch and must equal the one given to sync_knob in kLfoPorts.
  k.sync = KnobSync{0.01f, 100, 2, Unit::PerBeat};
  return k;
}
constexpr std::string_view kSyncLabels[] = {"free", "sync"};
// The control is an argument because the LFO's switch sits at 2 and the delay's at 4. The two
// steps, 0 and 1, line up with the two labels.
constexpr KnobSpec sync_knob(uint16_t control) {
  KnobSpec k = knob("sync", control, 0, 0, 1, Unit::None, Taper::Stepped, 33);
  k.labels = kSyncLabels;
  k.modulation = Modulation::Structural;
  return k;
}
constexpr PortSpec phase_port() {
  PortSpec p = in_port("phase", Signal::Phase, false);
  p.switches_mode = true;
  return p;
}
constexpr std::string_view kLfoWords[] = {"modulation", "wobble"};
constexpr PortSpec kLfoPorts[] = {knob_port("rate", lfo_rate()), phase_port(),
                                  knob_port("sync", sync_knob(2)), out_port("out", Signal::Control)};
constexpr ParamSpec kLfoParams[] = {{"rate", 2, 0.01f, 100, 0}, {"sync", 0, 0, 1, 2}};

// ---- adsr_env ----
constexpr KnobSpec env_time(std::string_view name, uint16_t control, uint8_t role) {
  // A Log taper cannot reach the minimum of 0, so LogToZero gives the first tenth of the travel to
  // 0..0.001 s and runs logarithmically from there to 10 s. The default of 0.01 s is one decade of
  // four, at 0.1 + 0.9 / 4 = 0.325 of the travel.
  KnobSpec k = knob(name, control, 0.01f, 0, 10, Unit::Seconds, Taper::LogToZero, role);
  k.taper_param = 0.001f;
  k.group = "envelope";
  return k;
}
constexpr std::string_view kEnvWords[] = {"envelope", "adsr", "amplitude"};
constexpr PortSpec kEnvPorts[] = {in_port("gate", Signal::Gate), knob_port("attack", env_time("attack", 0, 14)),
                                  knob_port("release", env_time("release", 1, 17)),
                                  out_port("out", Signal::Control)};
constexpr ParamSpec kEnvParams[] = {{"attack", 0.01f, 0, 10, 0}, {"release", 0.01f, 0, 10, 1}};

// ---- delays and loop cutters ----
constexpr std::string_view kFeedbackWords[] = {"feedback"};
constexpr PortSpec kThroughPorts[] = {in_port("in"), out_port("out")};
constexpr KnobSpec delay_time() {
  KnobSpec k = knob("time", 0, 0.25f, 0.001f, 2, Unit::Seconds, Taper::Log, 6);
  // Synced, the time runs from 1/12 to 6 beats, with the switch at control 4. The ranges do not
  // cover each other: at 120 BPM 6 beats is 3 s, beyond the free maximum of 2 s, so a converted
  // time has to be clamped.
  k.sync = KnobSync{1.0f / 12.0f, 6, 4, Unit::Beats};
  return k;
}
constexpr std::string_view kDelayWords[] = {"echo"};
constexpr PortSpec kDelayPorts[] = {in_port("in"), knob_port("time", delay_time()),
                                    knob_port("sync", sync_knob(4)), out_port("out")};
constexpr ParamSpec kDelayParams[] = {{"time", 0.25f, 0.001f, 2, 0}, {"sync", 0, 0, 1, 4}};

// ---- note players and terminals ----
constexpr std::string_view kModeLabels[] = {"poly", "mono", "legato", "arp"};
// Takes the knob by value and returns the changed copy, so it can wrap a call to knob(). It also
// sets voice, which sync_knob does not.
constexpr KnobSpec structural(KnobSpec k) {
  k.modulation = Modulation::Structural;
  k.voice = true;
  return k;
}
constexpr KnobSpec mode_knob() {
  KnobSpec k = structural(knob("mode", 1, 0, 0, 3, Unit::None, Taper::Stepped, 33));
  k.labels = kModeLabels;
  k.section = "voice";
  return k;
}
constexpr std::string_view kKeyboardWords[] = {"keys", "midi", "notes"};
constexpr PortSpec kKeyboardPorts[] = {
    knob_port("mode", mode_knob()),
    knob_port("voices", structural(knob("voices", 3, 8, 1, 32, Unit::None, Taper::Stepped, 18))),
    out_port("pitch", Signal::Pitch), out_port("gate", Signal::Gate), out_port("velocity", Signal::Control)};
constexpr ParamSpec kKeyboardParams[] = {{"mode", 0, 0, 3, 1}, {"voices", 8, 1, 32, 3}};

constexpr std::string_view kClipWords[] = {"piano roll", "notes"};
constexpr KnobSpec bars_knob() {
  KnobSpec k = knob("bars", 0, 4, 1, 64, Unit::None, Taper::Stepped, 18);
  k.modulation = Modulation::Fixed;
  return k;
}
constexpr PortSpec kClipPorts[] = {knob_port("bars", bars_knob()), out_port("pitch", Signal::Pitch),
                                   out_port("gate", Signal::Gate)};
constexpr ParamSpec kClipParams[] = {{"bars", 4, 1, 64, 0}};


constexpr std::string_view kStepsWords[] = {"sequencer", "steps"};
// kCvStepsArrays refers to controls 0 and 1 as its cycle_knob and glide_knob, so renumbering a
// knob here means changing it there too.
constexpr PortSpec kStepsPorts[] = {
    knob_port("steps", knob("steps", 0, 8, 1, 16, Unit::None, Taper::Stepped, 18)),
    knob_port("glide", knob("glide", 1, 0, 0, 1, Unit::None, Taper::Linear, 13)),
    in_port("clock", Signal::Gate), out_port("out", Signal::Control)};
constexpr ParamSpec kStepsParams[] = {{"steps", 8, 1, 16, 0}, {"glide", 0, 0, 1, 1}};
constexpr float kEightZeros[8] = {};

constexpr PortSpec kPitchInPorts[] = {out_port("pitch", Signal::Pitch)};
constexpr PortSpec kGateInPorts[] = {out_port("gate", Signal::Gate)};

constexpr std::string_view kFolderWords[] = {"fold", "distortion"};
constexpr PortSpec kFolderPorts[] = {in_port("in"),
                                     knob_port("amount", knob("amount", 0, 0.5f, 0, 1)),
                                     out_port("out")};
constexpr ParamSpec kFolderParams[] = {{"amount", 0.5f, 0, 1, 0}};

}  // namespace

const ArraySpec kClipArrays[1] = {{.name = "notes",
                                      .description = "the clip's score",
                                      .min_len = 1,
                                      .max_len = 1024,
                                      .default_resolution = 16,
                                      .min = -5,
                                      .max = 5,
                                      .control = 10,
                                      .kind = ArrayKind::Notes,
                                      .default_positions = Positions::Free}};

// The length limits match the "steps" knob, 1 to 16, and the eight default values match its
// default of 8. The values sit at control 2, the next number after the two knobs.
const ArraySpec kCvStepsArrays[1] = {{.name = "values",
                                      .description = "one value per step",
                                      .default_values = kEightZeros,
                                      .min_len = 1,
                                      .max_len = 16,
                                      .min = 0,
                                      .max = 1,
                                      .control = 2,
                                      .cycle_knob = 0,
                                      .glide_knob = 1}};

// After the factory come the names of an input and an output, which have to be spelled as in the
// port array. Kinds such as the oscillators pass std::nullopt for the input.
const ModuleSpec kSvf{"svf", "State-variable filter with low-pass, high-pass and band-pass outputs.",
                      kSvfWords, kSvfPorts, kSvfParams, make_silent, "in", "lp", 3, 2, Category::Filter};
const ModuleSpec kVca{"vca", "Voltage-controlled amplifier: scales its input by the control.",
                      kVcaWords, kVcaPorts, kVcaParams, make_silent, "in", "out", 2, 2, Category::Level};
const ModuleSpec kPulseOsc{"pulse_osc", "Band-limited pulse oscillator with a variable duty cycle.",
                           kPulseWords, kPulsePorts, kPulseParams, make_silent, std::nullopt, "out",
                           3, 2, Category::Oscillator};
const ModuleSpec kSawOsc{"saw_osc", "Band-limited sawtooth oscillator.", kSawWords, kSawPorts,
                         kSawParams, make_silent, std::nullopt, "out", 3, 2, Category::Oscillator};
const ModuleSpec kMixer{"mixer", "Sums its inputs, each through its own fader.", kMixerWords,
                        kMixerPorts, kMixerParams, make_silent, std::nullopt, "out", 3, 3, Category::Mix};
const ModuleSpec kLfo{"lfo", "Low-frequency oscillator.", kLfoWords, kLfoPorts, kLfoParams,
                      make_silent, std::nullopt, "out", 2, 2, Category::Lfo};
const ModuleSpec kAdsrEnv{"adsr_env", "Attack-decay-sustain-release envelope.", kEnvWords, kEnvPorts,
                          kEnvParams, make_silent, "gate", "out", 3, 2, Category::Envelope};
// This kind and the unit delay have the same ports and category; build() sets them apart by
// timing.
const ModuleSpec kBlockDelay{"block_delay", "Holds its input back by one block.", kFeedbackWords,
                             kThroughPorts, {}, make_silent, "in", "out", 2, 2, Category::Delay};
const ModuleSpec kUnitDelay{"unit_delay", "Holds its input back by one frame.", kFeedbackWords,
                            kThroughPorts, {}, make_silent, "in", "out", 2, 2, Category::Delay};
const ModuleSpec kIntegrator{"integrator", "Accumulates its input over time.", kFeedbackWords,
                             kThroughPorts, {}, make_silent, "in", "out", 2, 2, Category::Math};
const ModuleSpec kDelay{"delay", "Echoes its input after a time.", kDelayWords, kDelayPorts,
                        kDelayParams, make_silent, "in", "out", 3, 2, Category::Delay};
const ModuleSpec kKeyboard{"keyboard", "Plays notes from the computer keys and MIDI.", kKeyboardWords,
                           kKeyboardPorts, kKeyboardParams, make_silent, std::nullopt, "pitch", 3, 2,
                           Category::NoteIo};
const ModuleSpec kClip{"clip", "Plays a score of notes on a loop.", kClipWords, kClipPorts,
                       kClipParams, make_silent, std::nullopt, "pitch", 4, 3, Category::NoteIo};
const ModuleSpec kCvSteps{"cv_steps", "Steps through a row of values on each clock.", kStepsWords,
                          kStepsPorts, kStepsParams, make_silent, "clock", "out", 4, 2, Category::Lfo};
const ModuleSpec kPitchIn{"pitch_in", "The voice's pitch.", {}, kPitchInPorts, {}, make_silent,
                          std::nullopt, "pitch", 2, 2, Category::NoteIo};
const ModuleSpec kGateIn{"gate_in", "The voice's gate.", {}, kGateInPorts, {}, make_silent,
                         std::nullopt, "gate", 2, 2, Category::NoteIo};
const ModuleSpec kFolder{"folder", "Bends the signal back on itself like a tape saturator.",
                         kFolderWords, kFolderPorts, kFolderParams, make_silent, "in", "out", 2, 2,
                         Category::Shaper};

// Up to 8 lanes, "in 1" to "in 8", take controls 16 to 23, clear of "level" at 0. Each fader runs
// from 0 to 2 on a LogToZero taper, so it can close fully, which a Log taper could not.
const VariadicSpec kMixerTail{
    .lane_knob_template = LaneKnob{Taper::LogToZero, 0.001f, 1, 0, 2, Unit::Amplitude},
    .base = "in",
    .description = "one summed input",
    .min_count = 1,
    .max_count = 8,
    .control_base = 16,
    .dir = PortDir::Input,
    .signal = Signal::Audio};

namespace {

constexpr CompanionSetting kVcaCompanionSettings[] = {{0, 0}};
// Pairs the "cv" input of the amplifier with the "out" of an "adsr_env". Kind and ports are plain
// strings, so a rename above must be repeated here.
const Companion kVcaCompanions[] = {
    {"adsr_env", "out", "cv", kVcaCompanionSettings, -5, 0, 1.0f}};

// Registers the kinds first and attaches the rest afterwards, so each attachment names a kind that
// is already in. A new kind has to be added here as well as defined, or the registry will not hold
// it.
Registry build() {
  Registry r;
  // Looping over pointers avoids copying the specs into the list. The clip and the step sequencer
  // are not in it because they go in below, together with their arrays.
  for (const ModuleSpec* s : {&kSvf, &kVca, &kPulseOsc, &kSawOsc, &kMixer, &kLfo, &kAdsrEnv,
                              &kBlockDelay, &kUnitDelay, &kIntegrator, &kDelay, &kKeyboard,
                              &kPitchIn, &kGateIn, &kFolder})
    r.register_with_arrays(*s);
  r.register_with_arrays(kClip, kClipArrays);
  r.register_with_arrays(kCvSteps, kCvStepsArrays);
  // The block delay needs the whole block at once, while the unit delay and the integrator accept
  // any block size.
  r.register_timing(kBlockDelay, Timing{Granularity::whole_block(), 0});
  r.register_timing(kUnitDelay, Timing{Granularity::any(), 1});
  r.register_timing(kIntegrator, Timing{Granularity::any(), 1});
  r.register_variadic(kMixer, kMixerTail);
  r.register_companions(kVca, kVcaCompanions);
  r.register_banks(kCvSteps);
  r.register_summing({&kFolder});
  // Both kinds were registered in the loop above; retiring them is a further step, not a
  // replacement for registering.
  r.retire({&kPitchIn, &kGateIn});
  return r;
}

}  // namespace

// The registry is built on the first call, and later calls return the same object. If several
// threads arrive first together, C++ lets one run build() while the others wait.
const Registry& test_registry() {
  static const Registry r = build();
  return r;
}

}  // namespace vesk::test
