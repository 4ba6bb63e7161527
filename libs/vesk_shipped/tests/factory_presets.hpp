/*
 * Builds a library of synthesizer patches in code. Each builder starts a fresh Sketch, adds nodes
 * at column and row positions, sets their knobs, cables port to port, and then moves the finished
 * sketch out as a document beside its stem and metadata. Pitch in cables and step arrays is
 * counted in octaves, while note lanes count in semitones. Where a knob is ridden by a macro, the
 * knob's value and the macro's resting position are written in more than one place and have to
 * agree. The function at the end runs the builders in library order and returns the results by
 * value.
 */
#pragma once
// The 43 factory presets as documents with their metadata: the source of the files under
// library/presets (rewritten by the disabled generator test, compared by the content tests).

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "factory_sketch.hpp"

namespace vesk::test {

// One preset ready to write or compare. The members are filled by position in the return
// statements below, so reordering them breaks those braces. The stem and the display name are
// independent: `sequencer` is shown as "Step editor", so neither can be derived from the other.
struct FactoryPreset {
  std::string stem;
  PatchMeta meta;
  Document doc;
};

namespace factory {

// One semitone on a pitch cable, where 1.0 is an octave. Seven semitones are 7 * kSemi, about
// 0.5833. Note lanes take semitones directly, so this factor must not be applied to them.
inline constexpr float kSemi = 1.0f / 12.0f;

using Macros = std::array<float, 8>;

// Fills the metadata that the presets share in shape, with one creator for all of them. An absent
// `macros` leaves `macro_values` empty, which is different from passing eight zeros as `init`
// does. An absent `order` likewise stays empty, and `schroeder_reverb` uses that.
inline PatchMeta meta(std::string name, std::string description, std::optional<uint32_t> order,
                      std::vector<std::string> tags, std::optional<Macros> macros = std::nullopt) {
  PatchMeta m;
  m.name = std::move(name);
  m.description = std::move(description);
  m.creator = "Dorvek";
  m.order = order;
  m.tags = std::move(tags);
  m.macro_values = macros;
  return m;
}

// A played voice: keyboard pitch into `osc`, the gate into an envelope that opens a vca on the
// osc's path through `filter` (when given); returns the vca.
struct Voice {
  // `keys` is the node that was passed in, handed back beside the two nodes that `played` creates.
  // The builders here go on from `vca`, since its output is still uncabled when they receive it.
  NodeId keys, env, vca;
};

// Adds the amplitude stage shared by many of the voices. Two cables are left to the caller: pitch
// into the oscillator, and the vca's output onward. `keys` can be any node with a `gate` port, so
// `note_row` passes its sequencer and `clip` its clip. `source_port` names the output to take,
// such as "lp" on an svf or "out" on a ladder.
inline Voice played(Sketch& s, NodeId keys, NodeId source_end, std::string_view source_port, float col, float a,
                    float d, float sus, float r) {
  // The envelope sits in row 1 and the vca in row 0 of the same column, so callers pass a column
  // that their own signal path has not reached yet and place the output after it.
  const NodeId env = s.add("adsr_env", "amp env", col, 1);
  s.set(env, "attack", a).set(env, "decay", d).set(env, "sustain", sus).set(env, "release", r);
  const NodeId vca = s.add("vca", "vca", col, 0);
  s.wire(keys, "gate", env, "gate");
  s.wire(source_end, source_port, vca, "in");
  // The envelope is the vca's control signal, so `sus` is the level that a held key settles at and
  // `r` is how long the sound lasts after the gate closes.
  s.wire(env, "out", vca, "cv");
  return {keys, env, vca};
}

// A saw into a filter into a played vca. Pitch goes to two places, the oscillator and the filter's
// `key` port.
inline FactoryPreset init() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId saw = s.add("saw_osc", "saw", 1, 0);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  // `track` works together with the cable into `key` below: the cable brings the pitch and this
  // knob says how far the cutoff follows it. Dropping either one leaves the filter at the same
  // cutoff for low and high notes.
  s.set(filter, "cutoff", 900).set(filter, "resonance", 0.25f).set(filter, "track", 0.5f);
  s.wire(keys, "pitch", saw, "pitch");
  s.wire(keys, "pitch", filter, "key");
  s.wire(saw, "out", filter, "in");
  const Voice v = played(s, keys, filter, "lp", 3, 0.005f, 0.3f, 0.7f, 0.25f);
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.5f);
  // Macro 1 opens the filter from where it stands, four octaves at the top.
  s.ride(s.macro(0, 2, 1), filter, "cutoff", 900, 0, 0.4f);
  // The macro array is given although it is all zeros, so this preset stores macro positions where
  // presets without the argument store none. Its first zero matches the resting position in the
  // ride above.
  return {"init",
          meta("Init",
               "The default patch: a playable polyphonic saw voice whose Macro 1 opens the filter.", 1,
               {"init", "poly", "saw"}, Macros{0, 0, 0, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// Three nodes and no keyboard, so it sounds continuously at 220 Hz without any note being played.
inline FactoryPreset demo() {
  Sketch s;
  const NodeId sine = s.add("sine_osc", "sine", 0, 0);
  s.set(sine, "freq", 220);
  const NodeId gain = s.add("gain", "gain", 1, 0);
  s.set(gain, "level", 0.25f);
  // `chain` takes no port names and cables the nodes in list order. It suits plain in-to-out
  // blocks; a block such as the svf, with outputs named "lp", "hp" or "bp", is cabled with `wire`
  // instead.
  s.chain({sine, gain, s.out(2, 0)});
  return {"demo", meta("Demo", "A sine into a gain into the output: the smallest patch that sounds.", 2, {"first", "sine"}),
          std::move(s).done()};
}

// Wires its own vca instead of calling `played`, because the envelope has only attack and decay
// and is scaled by velocity before it reaches the vca.
inline FactoryPreset first_pluck() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId osc = s.add("pulse_osc", "pulse", 1, 0);
  s.set(osc, "duty", 0.3f);
  const NodeId env = s.add("ad_env", "pluck env", 1, 1);
  s.set(env, "attack", 0.002f).set(env, "decay", 0.35f);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 500).set(filter, "resonance", 0.35f);
  // Multiplies the envelope by the key's velocity. A peak of 1 with velocity 0.5 opens the vca to
  // 0.5, so softer keys are quieter while the shape of the decay stays the same.
  const NodeId velo = s.add("multiply", "velocity", 2, 1);
  const NodeId vca = s.add("vca", "vca", 3, 0);
  s.wire(keys, "pitch", osc, "pitch");
  s.wire(keys, "gate", env, "gate");
  s.wire(osc, "out", filter, "in");
  // Taken from the envelope before the velocity multiply, so the filter sweep is equally deep for
  // soft and hard notes. Moving this cable to the output of `velo` would make brightness follow
  // velocity too.
  s.wire(env, "out", filter, "cutoff", 0.6f);
  s.wire(env, "out", velo, "a");
  s.wire(keys, "velocity", velo, "b");
  s.wire(filter, "lp", vca, "in");
  s.wire(velo, "out", vca, "cv");
  s.wire(vca, "out", s.out(4, 0), "in", 0.6f);
  // The value 500 repeats the cutoff set above and 0.45 repeats the first entry of the macro array
  // below. Changing the preset's brightness means changing these together, and the same holds for
  // the other rides in the presets.
  s.ride(s.macro(0, 2, 2), filter, "cutoff", 500, 0.45f, 0.4f);
  s.ride(s.macro(1, 0, 2), env, "decay", 0.35f, 0.4f, 0.3f);
  return {"first-pluck",
          meta("First Pluck", "A short pulse pluck that answers how hard you play; Macro 1 is brightness, Macro 2 length.",
               2, {"pluck", "velocity", "macro"}, Macros{0.45f, 0.4f, 0, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// Two oscillators follow the same keys and are blended before the filter, so one envelope and one
// filter shape both.
inline FactoryPreset glass_pad() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId swarm = s.add("swarm_osc", "swarm", 1, 0);
  s.set(swarm, "voices", 7).set(swarm, "detune", 18);
  const NodeId air = s.add("sine_osc", "octave", 1, 1);
  // The sine lies an octave above the swarm as long as the swarm, whose frequency is not set here,
  // rests at 440. Setting `freq` on the swarm means doubling it here.
  s.set(air, "freq", 880);
  const NodeId mix = s.add("mix2", "blend", 2, 0);
  s.set(mix, "mix", 0.3f);
  const NodeId filter = s.add("svf", "filter", 3, 0);
  s.set(filter, "cutoff", 1800).set(filter, "resonance", 0.2f);
  s.wire(keys, "pitch", swarm, "pitch");
  s.wire(keys, "pitch", air, "pitch");
  s.wire(swarm, "out", mix, "a");
  s.wire(air, "out", mix, "b");
  s.wire(mix, "out", filter, "in");
  // An attack of 1.2 and a release of 2.5 make notes overlap, so a new chord swells in while the
  // last one is still fading.
  const Voice v = played(s, keys, filter, "lp", 4, 1.2f, 1.5f, 0.8f, 2.5f);
  const NodeId chorus = s.add("chorus", "chorus", 5, 0);
  s.set(chorus, "mix", 0.4f);
  // The level is cut to 0.35 ahead of the chorus, so a chord of several seven-voice swarms arrives
  // there already reduced.
  s.wire(v.vca, "out", chorus, "in", 0.35f);
  s.wire(chorus, "out", s.out(6, 0), "in");
  s.ride(s.macro(0, 3, 1), filter, "cutoff", 1800, 0.6f, 0.35f);
  s.ride(s.macro(1, 5, 1), chorus, "mix", 0.4f, 0.4f, 0.8f);
  return {"glass-pad",
          meta("Glass Pad", "A slow, detuned swarm with an octave of sine above it, widened by a chorus.", 3,
               {"pad", "detuned", "slow"}, Macros{0.6f, 0.4f, 0, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// Shows nesting: nodes and cables made with `shell` as the last argument belong to the inside of
// that block, the others to the top level. Inner positions count from column 0 again.
inline FactoryPreset subgrid() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId saw = s.add("saw_osc", "saw", 1, 0);
  // From outside, this node is cabled like any other block, through its ports `in` and `out`. The
  // two boundary blocks added inside carry the same words as titles, so keep the names in step
  // when renaming.
  const NodeId shell = s.add("subgrid", "tone", 2, 0);
  // Inside: a filter and a drive between the boundary blocks.
  const NodeId in = s.add("port_in", "in", 0, 0, shell);
  const NodeId filter = s.add("svf", "filter", 1, 0, shell);
  s.set(filter, "cutoff", 1200).set(filter, "resonance", 0.4f);
  const NodeId drive = s.add("drive", "drive", 2, 0, shell);
  s.set(drive, "drive", 1.5f);
  const NodeId out = s.add("port_out", "out", 3, 0, shell);
  // `shell` is the argument after the depth, so the depth has to be written out as 1.0 to reach
  // it. Inner cables join inner nodes only; the boundary blocks are where the signal crosses.
  s.wire(in, "out", filter, "in", 1.0f, shell);
  s.wire(filter, "lp", drive, "in", 1.0f, shell);
  s.wire(drive, "out", out, "in", 1.0f, shell);
  s.wire(keys, "pitch", saw, "pitch");
  s.wire(saw, "out", shell, "in");
  // The subgrid stands in for the filter as the end of the sound path, so the envelope and the vca
  // stay outside it.
  const Voice v = played(s, keys, shell, "out", 3, 0.01f, 0.2f, 0.6f, 0.3f);
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.4f);
  return {"subgrid", meta("Subgrid", "A filter and a drive packed into a subgrid, reached through its boundary ports.", 3,
                          {"subgrid", "boundary"}),
          std::move(s).done()};
}

// One builder for two presets. `squelch` picks a pulse in place of the saw, a shorter filter
// decay, a lower and more resonant cutoff, more drive, and an extra drive stage. The cabling is
// otherwise shared, so a change to a common line alters both presets.
inline FactoryPreset acid(bool squelch) {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  s.set(keys, "mode", 2).set(keys, "glide", 0.06f);  // legato: slides between held notes
  const NodeId osc = squelch ? s.add("pulse_osc", "pulse", 1, 0) : s.add("saw_osc", "saw", 1, 0);
  s.set(osc, "freq", 110);  // an octave below the keys
  const NodeId env = s.add("ad_env", "filter env", 1, 1);
  s.set(env, "attack", 0.002f).set(env, "decay", squelch ? 0.18f : 0.3f);
  const NodeId filter = s.add("acid_filter", "acid", 2, 0);
  s.set(filter, "cutoff", squelch ? 300 : 420).set(filter, "resonance", squelch ? 0.85f : 0.7f);
  s.set(filter, "drive", squelch ? 4 : 2);
  s.wire(keys, "pitch", osc, "pitch");
  s.wire(keys, "gate", env, "gate");
  s.wire(osc, "out", filter, "in");
  // The cable adds the envelope on top of the cutoff knob, so each new gate opens the filter and
  // lets it fall back to the knob within the decay time.
  s.wire(env, "out", filter, "cutoff", squelch ? 0.8f : 0.6f);
  // `last` is whichever node ends the sound path. It begins as the filter and becomes the drive
  // for the squelch variant, and since both have an output named "out" the call to `played` needs
  // no branch.
  NodeId last = filter;
  if (squelch) {
    const NodeId drive = s.add("drive", "drive", 3, 1);
    s.set(drive, "drive", 3);
    s.wire(filter, "out", drive, "in");
    last = drive;
  }
  const Voice v = played(s, keys, last, "out", 3, 0.003f, 0.2f, 0.8f, 0.05f);
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.5f);
  // Resting positions for Macros 1 to 3, used both in the rides and in the metadata so the two
  // cannot disagree. The remaining five entries are unused and stay at zero.
  const Macros rest = squelch ? Macros{0.35f, 0.85f, 0.3f, 0, 0, 0, 0, 0} : Macros{0.4f, 0.7f, 0.4f, 0, 0, 0, 0, 0};
  // The pairs 300 or 420, 0.85 or 0.7, and 0.18 or 0.3 in these three rides repeat the conditions
  // used when the knobs were set. A new value for one variant has to be entered in both places.
  s.ride(s.macro(0, 2, 2), filter, "cutoff", squelch ? 300 : 420, rest[0], 0.4f);
  s.ride(s.macro(1, 2, 3), filter, "resonance", squelch ? 0.85f : 0.7f, rest[1], 0.5f);
  s.ride(s.macro(2, 0, 2), env, "decay", squelch ? 0.18f : 0.3f, rest[2], 0.3f);
  if (squelch) {
    return {"acid-squelch",
            meta("Acid Squelch", "A driven pulse bass that spits through a screaming filter; play it legato to slide.", 4,
                 {"acid", "bass", "mono", "macro"}, rest),
            std::move(s).done()};
  }
  return {"acid-line",
          meta("Acid Line", "A sliding saw bass through a resonant acid filter; Macros 1 to 3 are cutoff, resonance and decay.",
               4, {"acid", "bass", "mono", "macro"}, rest),
          std::move(s).done()};
}

// A free-running patch with no keyboard or envelope. The two LFOs differ in speed by a factor of
// twenty, 5 against 0.25, which keeps the vibrato and the sweep apart to the ear.
inline FactoryPreset modulation() {
  Sketch s;
  const NodeId saw = s.add("saw_osc", "saw", 0, 0);
  s.set(saw, "freq", 110);
  const NodeId vibrato = s.add("lfo", "vibrato", 0, 1);
  s.set(vibrato, "rate", 5);
  const NodeId sweep = s.add("lfo", "sweep", 1, 1);
  s.set(sweep, "rate", 0.25f).set(sweep, "shape", 1);
  const NodeId filter = s.add("svf", "filter", 1, 0);
  s.set(filter, "cutoff", 700).set(filter, "resonance", 0.5f);
  const NodeId gain = s.add("gain", "level", 2, 0);
  s.set(gain, "level", 0.3f);
  s.wire(vibrato, "out", saw, "pitch", 0.02f);  // a few cents: knob ports take cables around the knob
  s.wire(sweep, "out", filter, "cutoff", 0.4f);
  s.wire(saw, "out", filter, "in");
  s.wire(filter, "lp", gain, "in");
  s.wire(gain, "out", s.out(3, 0), "in");
  return {"modulation", meta("Knob-ports", "LFOs cabled into knob ports: a vibrato on the saw's pitch and a sweep on the filter.",
                             4, {"lfo", "knob-port"}),
          std::move(s).done()};
}

// Multiplies two sines that follow the same key, then blends the product with the plain carrier
// before the strike envelope shapes the result.
inline FactoryPreset bell_jar() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId carrier = s.add("sine_osc", "carrier", 1, 0);
  const NodeId ratio = s.add("sine_osc", "ring", 1, 1);
  // 440 * 3.5 is 1540. The ratio of 3.5 relies on the carrier, whose frequency is not set here,
  // resting at 440. Both sines follow the same pitch cable, so the ratio stays the same across the
  // keyboard.
  s.set(ratio, "freq", 440.0f * 3.5f);
  // The product of two sines holds their difference and sum. With the carrier at 440 and the other
  // at 1540, that is 1100 and 1980, which are 2.5 and 4.5 times the carrier and so give the bell
  // its inharmonic partials.
  const NodeId ring = s.add("multiply", "ring mod", 2, 0);
  const NodeId blend = s.add("mix2", "blend", 3, 0);
  s.set(blend, "mix", 0.45f);
  const NodeId env = s.add("ad_env", "strike", 3, 1);
  s.set(env, "attack", 0.001f).set(env, "decay", 2.5f);
  const NodeId vca = s.add("vca", "vca", 4, 0);
  s.wire(keys, "pitch", carrier, "pitch");
  s.wire(keys, "pitch", ratio, "pitch");
  s.wire(keys, "gate", env, "gate");
  s.wire(carrier, "out", ring, "a");
  s.wire(ratio, "out", ring, "b");
  // The carrier goes both into the multiply and straight to the blend. The product does not
  // contain the carrier's own frequency, so without this cable the note being played would be
  // missing from the sound.
  s.wire(carrier, "out", blend, "a");
  s.wire(ring, "out", blend, "b");
  s.wire(blend, "out", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", s.out(5, 0), "in", 0.5f);
  s.ride(s.macro(0, 3, 2), env, "decay", 2.5f, 0.7f, 0.3f);
  s.ride(s.macro(1, 2, 2), blend, "mix", 0.45f, 0.45f, 0.9f);
  return {"bell-jar",
          meta("Bell Jar", "A sine ring-modulated at an inharmonic ratio, struck and left to ring out.", 5,
               {"bell", "ringmod", "decay"}, Macros{0.7f, 0.45f, 0, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// One envelope on two destinations, with the depth held by each cable and not by the envelope. The
// filter and the vca can therefore be adjusted separately while they keep the same timing.
inline FactoryPreset trim() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId saw = s.add("saw_osc", "saw", 1, 0);
  const NodeId env = s.add("adsr_env", "env", 1, 1);
  s.set(env, "decay", 0.4f).set(env, "sustain", 0.4f).set(env, "release", 0.3f);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 300);
  const NodeId vca = s.add("vca", "vca", 3, 0);
  s.wire(keys, "pitch", saw, "pitch");
  s.wire(keys, "gate", env, "gate");
  s.wire(saw, "out", filter, "in");
  // At the envelope's peak this lifts the cutoff 2.5 octaves, from 300 to about 1700 Hz. At the
  // sustain level of 0.4 the lift is one octave, so a held note rests at about 600 Hz.
  s.wire(env, "out", filter, "cutoff", 0.5f);  // the trim on the cable: half of five octaves
  s.wire(filter, "lp", vca, "in");
  // The vca opens to 0.8 at the peak and to 0.4 * 0.8 = 0.32 while a key is held.
  s.wire(env, "out", vca, "cv", 0.8f);
  s.wire(vca, "out", s.out(4, 0), "in", 0.5f);
  return {"trim", meta("Trim knobs", "One envelope driving a filter and a vca, each through a cable trimmed to its own depth.",
                       5, {"envelope", "trim", "knob-port"}),
          std::move(s).done()};
}

// One LFO is cabled to both the fold's drive and the pan, so timbre and position move in step. The
// pan comes after the fold, which leaves a single folder working on the signal before it is
// placed.
inline FactoryPreset depth() {
  Sketch s;
  const NodeId osc = s.add("triangle_osc", "triangle", 0, 0);
  s.set(osc, "freq", 165);
  const NodeId fold = s.add("wavefold", "fold", 1, 0);
  s.set(fold, "drive", 2);
  const NodeId lfo = s.add("lfo", "lfo", 0, 1);
  s.set(lfo, "rate", 0.4f);
  const NodeId pan = s.add("pan", "pan", 2, 0);
  const NodeId gain = s.add("gain", "level", 3, 0);
  s.set(gain, "level", 0.3f);
  s.wire(osc, "out", fold, "in");
  s.wire(lfo, "out", fold, "drive", 0.3f);
  s.wire(lfo, "out", pan, "pan", 0.6f);
  s.wire(fold, "out", pan, "in");
  s.wire(pan, "out", gain, "in");
  s.wire(gain, "out", s.out(4, 0), "in");
  return {"depth", meta("Modulation depth", "One LFO at two depths: deep on the folder's drive, gentle on the pan.", 6,
                        {"modulation", "depth"}),
          std::move(s).done()};
}

// The keyboard supplies a gate and nothing else. With no pitch cable, all keys give the same hat.
inline FactoryPreset tin_hat() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId noise = s.add("white_noise", "noise", 1, 0);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 7500).set(filter, "resonance", 0.3f);
  const NodeId env = s.add("ad_env", "hit", 2, 1);
  s.set(env, "attack", 0.001f).set(env, "decay", 0.08f);
  const NodeId vca = s.add("vca", "vca", 3, 0);
  s.wire(keys, "gate", env, "gate");
  s.wire(noise, "out", filter, "in");
  // The svf offers several outputs at once, and the "hp" one keeps the noise above the cutoff.
  // Taking "lp" here would leave a dull thud in place of a hat.
  s.wire(filter, "hp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", s.out(4, 0), "in", 0.4f);
  // Macro 1 opens the hat: a longer strike.
  s.ride(s.macro(0, 1, 2), env, "decay", 0.08f, 0.25f, 0.3f);
  s.ride(s.macro(1, 2, 2), filter, "cutoff", 7500, 0.85f, 0.3f);
  return {"tin-hat", meta("Tin Hat", "A hi-hat from high-passed noise and a short strike; Macro 1 opens it.", 6,
                          {"hat", "noise", "percussion"}, Macros{0.25f, 0.85f, 0, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// Three oscillators a root, a fifth and an octave apart: 110, 165 and 220 stand in the ratio 2 : 3
// : 4.
inline FactoryPreset auto_mix() {
  Sketch s;
  const NodeId mix = s.add("mixer", "mix", 2, 0);
  const float freqs[] = {110, 165, 220};
  const char* kinds[] = {"saw_osc", "triangle_osc", "sine_osc"};
  // The number of mixer inputs has to cover the ports that the loop names, "in 1" to "in 3".
  // Adding an oscillator means extending both arrays, this count and the loop bound.
  s.arity(mix, 3);
  for (int i = 0; i < 3; ++i) {
    const NodeId o = s.add(kinds[i], std::string("osc ") + std::to_string(i + 1), 0, static_cast<float>(i));
    s.set(o, "freq", freqs[i]);
    // Port names count from 1 while the loop counts from 0, so i = 0 goes to "in 1". The three
    // cables of 0.15 add up to 0.45.
    s.wire(o, "out", mix, "in " + std::to_string(i + 1), 0.15f);
  }
  s.wire(mix, "out", s.out(3, 0), "in");
  return {"auto-mix", meta("Auto-mix", "Three oscillators on a mixer whose inputs were added as the cables arrived.", 7,
                           {"mixer", "editor"}),
          std::move(s).done()};
}

// A drone without keys or envelopes: the swarms sound all the time, and the movement comes from
// the slow LFO on the filter, the chorus and the echo.
inline FactoryPreset fogbank() {
  Sketch s;
  const NodeId low = s.add("swarm_osc", "low swarm", 0, 0);
  s.set(low, "freq", 55).set(low, "voices", 8).set(low, "detune", 30);
  const NodeId fifth = s.add("swarm_osc", "fifth swarm", 0, 1);
  // 82.5 is 55 * 1.5, a pure fifth above the low swarm. Retuning one swarm means retuning the
  // other by the same factor.
  s.set(fifth, "freq", 82.5f).set(fifth, "voices", 6).set(fifth, "detune", 24);
  const NodeId blend = s.add("mix2", "blend", 1, 0);
  s.set(blend, "mix", 0.4f);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 600).set(filter, "resonance", 0.3f);
  const NodeId drift = s.add("lfo", "drift", 2, 1);
  s.set(drift, "rate", 0.07f).set(drift, "shape", 1);
  const NodeId chorus = s.add("chorus", "chorus", 3, 0);
  s.set(chorus, "rate", 0.2f).set(chorus, "depth", 6).set(chorus, "mix", 0.5f);
  const NodeId echo = s.add("delay", "echo", 4, 0);
  // The feedback has to stay below 1 for the repeats to die away. At 0.6 each repeat has 60
  // percent of the one before, so the fifth is down to about 0.08.
  s.set(echo, "time", 620).set(echo, "feedback", 0.6f).set(echo, "mix", 0.35f);
  s.wire(low, "out", blend, "a");
  s.wire(fifth, "out", blend, "b");
  s.wire(blend, "out", filter, "in");
  s.wire(drift, "out", filter, "cutoff", 0.25f);
  // The filter is cabled by name because its output is "lp", and the cut to 0.3 happens here,
  // ahead of the chorus and the feeding-back echo.
  s.wire(filter, "lp", chorus, "in", 0.3f);
  s.chain({chorus, echo});
  s.wire(echo, "out", s.out(5, 0), "in");
  s.ride(s.macro(0, 1, 2), filter, "cutoff", 600, 0.45f, 0.35f);
  s.ride(s.macro(1, 3, 1), chorus, "mix", 0.5f, 0.5f, 0.8f);
  s.ride(s.macro(2, 4, 1), echo, "feedback", 0.6f, 0.63f, 0.6f);
  return {"fogbank", meta("Fogbank", "Two detuned swarms a fifth apart, drifting behind a slow filter, a chorus and a long echo.",
                          7, {"drone", "detuned", "self-playing"}, Macros{0.45f, 0.5f, 0.63f, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// Six sines on one mixer, tuned by semitone offsets from 440. The array length, the mixer's input
// count and the loop bound are all six and have to change together.
inline FactoryPreset grown_mixer() {
  Sketch s;
  const NodeId mix = s.add("mixer", "mix", 2, 0);
  s.arity(mix, 6);
  const float chord[] = {-21, -14, -9, -5, -2, 3};  // a minor ninth voicing around A3
  for (int i = 0; i < 6; ++i) {
    const NodeId o = s.add("sine_osc", "partial " + std::to_string(i + 1), 0, static_cast<float>(i));
    // Twelve semitones double the frequency. The offset -21 gives 440 * 2^(-1.75), about 130.8 Hz,
    // and 3 gives about 523.3 Hz.
    s.set(o, "freq", 440.0f * std::exp2(chord[i] / 12.0f));
    s.wire(o, "out", mix, "in " + std::to_string(i + 1), 0.08f);
  }
  s.wire(mix, "out", s.out(3, 0), "in");
  return {"grown-mixer", meta("Grown mixer", "A mixer grown to six inputs, one sine of a chord on each.", 8, {"mixer", "editor"}),
          std::move(s).done()};
}

// Plays itself from one clock, which drives two paths: one picks a pitch on each tick, the other
// decides by chance whether that tick is heard.
inline FactoryPreset scatter_arp() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 13);  // sixteenths
  const NodeId walk = s.add("walk", "wander", 0, 1);
  s.set(walk, "step", 0.3f).set(walk, "rate", 4);
  // Freezes the wandering value at each clock tick. Without it the quantizer would follow the walk
  // directly and could change note in the middle of a step.
  const NodeId hold = s.add("sample_hold", "hold", 1, 1);
  const NodeId scale = s.add("pitch_quantize", "pentatonic", 2, 1);
  // Twelve flags, one per semitone of the octave, where 1 allows the note. Here 0, 2, 4, 7 and 9
  // are allowed, a major pentatonic.
  s.array(scale, "scale", {1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0});
  const NodeId osc = s.add("pulse_osc", "pulse", 3, 0);
  s.set(osc, "duty", 0.35f);
  const NodeId chance = s.add("chance", "chance", 1, 0);
  s.set(chance, "probability", 0.7f);
  const NodeId env = s.add("ad_env", "env", 2, 0);
  s.set(env, "attack", 0.002f).set(env, "decay", 0.15f);
  const NodeId filter = s.add("svf", "filter", 4, 0);
  s.set(filter, "cutoff", 2400).set(filter, "resonance", 0.3f);
  const NodeId vca = s.add("vca", "vca", 5, 0);
  const NodeId echo = s.add("delay", "echo", 6, 0);
  // Taken as milliseconds, 375 is three sixteenths at 120 beats per minute. It is a fixed time and
  // not a clock division, so it does not move when the tempo does.
  s.set(echo, "time", 375).set(echo, "feedback", 0.45f).set(echo, "mix", 0.3f);
  s.wire(walk, "out", hold, "in");
  s.wire(clock, "out", hold, "trig");
  s.wire(hold, "out", scale, "in");
  s.wire(scale, "out", osc, "pitch");
  // The clock reaches the envelope through `chance` but the hold directly. A skipped step is
  // therefore silent while the melody still moves on behind it.
  s.wire(clock, "out", chance, "in");
  s.wire(chance, "out", env, "gate");
  s.wire(osc, "out", filter, "in");
  s.wire(filter, "lp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", echo, "in", 0.4f);
  s.wire(echo, "out", s.out(7, 0), "in");
  s.ride(s.macro(0, 2, 2), env, "decay", 0.15f, 0.35f, 0.3f);
  s.ride(s.macro(1, 6, 1), echo, "mix", 0.3f, 0.3f, 0.6f);
  s.ride(s.macro(2, 4, 1), filter, "cutoff", 2400, 0.7f, 0.35f);
  return {"scatter-arp",
          meta("Scatter Arp", "A random walk held on sixteenths and snapped to a pentatonic scale, some steps skipped by chance.",
               8, {"arp", "random", "pentatonic", "self-playing"}, Macros{0.35f, 0.3f, 0.7f, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// The function cannot carry the preset's stem because `switch` is a C++ keyword; the stem in the
// return value still is "switch".
inline FactoryPreset switch_demo() {
  Sketch s;
  const NodeId sw = s.add("switch", "switch", 2, 0);
  s.arity(sw, 3);
  const float notes[] = {-12, -5, 0};
  for (int i = 0; i < 3; ++i) {
    const NodeId o = s.add("saw_osc", "saw " + std::to_string(i + 1), 0, static_cast<float>(i));
    // The offsets -12, -5 and 0 from 220 give 110, about 164.8 and 220 Hz.
    s.set(o, "freq", 220.0f * std::exp2(notes[i] / 12.0f));
    s.wire(o, "out", sw, "in " + std::to_string(i + 1));
  }
  const NodeId phase = s.add("phasor", "phase", 1, 3);
  // A phasor at 0.5 Hz takes two seconds to run from 0 to 1. That is one pass over the inputs,
  // about two thirds of a second on each of the three saws.
  s.set(phase, "freq", 0.5f);
  s.wire(phase, "out", sw, "phase");
  const NodeId filter = s.add("svf", "filter", 3, 0);
  s.set(filter, "cutoff", 1500);
  const NodeId gain = s.add("gain", "level", 4, 0);
  s.set(gain, "level", 0.25f);
  s.wire(sw, "out", filter, "in");
  s.wire(filter, "lp", gain, "in");
  s.wire(gain, "out", s.out(5, 0), "in");
  return {"switch", meta("Switch", "A slow phase walking a switch across three saws: one phase, many inputs.", 8,
                         {"switch", "phase", "mixer"}),
          std::move(s).done()};
}

// Two sources meet at the echo: a stab gated by the clock and the live input. The feedback, the
// mix and the stab's filter are on macros.
inline FactoryPreset echo_chamber() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 4);  // halves
  const NodeId stab = s.add("pulse_osc", "stab", 0, 1);
  s.set(stab, "freq", 196);
  const NodeId third = s.add("pulse_osc", "third", 0, 2);
  // 233.08 is 196 * 2^(3/12), a minor third above the stab. Both pulses have fixed frequencies, so
  // transposing the chord means changing both numbers.
  s.set(third, "freq", 233.08f);
  const NodeId chord = s.add("mix2", "chord", 1, 1);
  const NodeId env = s.add("ad_env", "env", 1, 0);
  s.set(env, "attack", 0.002f).set(env, "decay", 0.12f);
  const NodeId filter = s.add("svf", "filter", 2, 1);
  s.set(filter, "cutoff", 1200).set(filter, "resonance", 0.4f);
  const NodeId vca = s.add("vca", "vca", 3, 0);
  const NodeId echo = s.add("delay", "echo", 4, 0);
  // At a feedback of 0.72 the tenth repeat still has about 4 percent of the first level, so
  // successive stabs overlap in the echo.
  s.set(echo, "time", 375).set(echo, "feedback", 0.72f).set(echo, "mix", 0.5f).set(echo, "mode", 1);
  const NodeId dark = s.add("one_pole", "tone", 5, 0);
  s.set(dark, "cutoff", 3500);
  s.wire(clock, "out", env, "gate");
  s.wire(stab, "out", chord, "a");
  s.wire(third, "out", chord, "b");
  s.wire(chord, "out", filter, "in");
  s.wire(filter, "bp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", echo, "in", 0.5f);
  // A second cable into the same echo input, where it joins the stab. It does not pass the vca, so
  // the live input is heard whether or not the clock has opened the envelope.
  s.wire(s.add("audio_in", "in", 3, 2), "out", echo, "in");
  s.chain({echo, dark});
  s.wire(dark, "out", s.out(6, 0), "in");
  s.ride(s.macro(0, 4, 1), echo, "feedback", 0.72f, 0.76f, 0.6f);
  s.ride(s.macro(1, 4, 2), echo, "mix", 0.5f, 0.5f, 0.8f);
  s.ride(s.macro(2, 2, 2), filter, "cutoff", 1200, 0.6f, 0.35f);
  return {"echo-chamber",
          meta("Echo Chamber", "A dub chord stab on the half note and the input thrown into a ping-pong echo that feeds on itself.", 9,
               {"dub", "delay", "feedback", "self-playing"}, Macros{0.76f, 0.5f, 0.6f, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// The same saw feeds four filters in parallel, so the result is a sum of four views of one signal
// and not a chain.
inline FactoryPreset filters() {
  Sketch s;
  const NodeId saw = s.add("saw_osc", "saw", 0, 0);
  s.set(saw, "freq", 110);
  const NodeId mix = s.add("mixer", "mix", 2, 0);
  s.arity(mix, 4);
  const NodeId svf = s.add("svf", "svf", 1, 0);
  s.set(svf, "cutoff", 600).set(svf, "resonance", 0.6f);
  const NodeId ladder = s.add("ladder", "ladder", 1, 1);
  s.set(ladder, "cutoff", 900).set(ladder, "resonance", 0.5f);
  const NodeId notch = s.add("notch", "notch", 1, 2);
  s.set(notch, "cutoff", 1500).set(notch, "resonance", 0.5f);
  const NodeId bell = s.add("eq_bell", "bell", 1, 3);
  s.set(bell, "freq", 2500).set(bell, "gain", 9);
  for (NodeId f : {svf, ladder, notch, bell}) s.wire(saw, "out", f, "in");
  s.wire(svf, "bp", mix, "in 1", 0.1f);
  s.wire(ladder, "out", mix, "in 2", 0.1f);
  // The notch and the bell let most of the saw through, while the band-pass and the ladder take
  // much of it away. These two cables carry half the depth of the others, so the nearly whole saws
  // do not cover the filtered ones.
  s.wire(notch, "out", mix, "in 3", 0.05f);
  s.wire(bell, "out", mix, "in 4", 0.05f);
  s.wire(mix, "out", s.out(3, 0), "in");
  return {"filters", meta("Filters", "One saw through four filters side by side: state-variable, ladder, notch and bell.", 9,
                          {"filter", "response"}),
          std::move(s).done()};
}

// A chain of waveshapers. They are not linear, so their order matters: swapping the fold and the
// polynomial gives a different sound even with the same settings.
inline FactoryPreset shaper() {
  Sketch s;
  const NodeId sine = s.add("sine_osc", "sine", 0, 0);
  s.set(sine, "freq", 110);
  const NodeId fold = s.add("wavefold", "fold", 1, 0);
  s.set(fold, "drive", 2.5f);
  const NodeId cheb = s.add("chebyshev", "chebyshev", 2, 0);
  // The third Chebyshev polynomial is 4x^3 - 3x, which turns a full-scale sine at 110 Hz into one
  // at 330 Hz. Here it receives an already folded sine, so a mixture of harmonics comes out and
  // not one clean partial.
  s.set(cheb, "order", 3);
  const NodeId curve = s.add("curve", "curve", 3, 0);
  s.set(curve, "bend", 0.3f);
  const NodeId lfo = s.add("lfo", "lfo", 1, 1);
  s.set(lfo, "rate", 0.2f);
  const NodeId gain = s.add("gain", "level", 4, 0);
  s.set(gain, "level", 0.25f);
  // The LFO moves the drive of the first shaper, and since the other two work on its output the
  // whole timbre shifts with it.
  s.wire(lfo, "out", fold, "drive", 0.25f);
  s.chain({sine, fold, cheb, curve, gain});
  s.wire(gain, "out", s.out(5, 0), "in");
  return {"shaper", meta("Shapers", "A sine bent through a folder, a Chebyshev polynomial and a curve: three transfer functions.",
                         10, {"shaper", "transfer"}),
          std::move(s).done()};
}

// The quantizer sits between the keys and the oscillator's pitch. The gate bypasses it through
// `played`, so the timing of the notes is left as it was played.
inline FactoryPreset pitch_keyboard() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId quant = s.add("pitch_quantize", "scale", 1, 0);
  // One flag per semitone, here 0, 2, 3, 5, 7, 8 and 10. A key four semitones above the root meets
  // a 0 and is moved to an allowed note.
  s.array(quant, "scale", {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0});  // A minor
  const NodeId osc = s.add("triangle_osc", "triangle", 2, 0);
  s.wire(keys, "pitch", quant, "in");
  s.wire(quant, "out", osc, "pitch");
  const Voice v = played(s, keys, osc, "out", 3, 0.01f, 0.3f, 0.6f, 0.3f);
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.5f);
  return {"pitch-keyboard",
          meta("Pitch keyboard", "The keys through a quantizer: every key you play lands on A minor.", 11, {"quantizer", "pitch"}),
          std::move(s).done()};
}

// Turns a walk into stepped, gliding pitch with no envelope, so the sine never stops and the
// slides between notes can be heard.
inline FactoryPreset play_head() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 10);  // eighths
  const NodeId walk = s.add("walk", "walk", 0, 1);
  s.set(walk, "step", 0.2f);
  const NodeId hold = s.add("sample_hold", "hold", 1, 0);
  const NodeId lag = s.add("lag", "lag", 2, 0);
  s.set(lag, "rise", 0.08f).set(lag, "fall", 0.2f);
  const NodeId osc = s.add("sine_osc", "sine", 3, 0);
  s.set(osc, "freq", 330);
  const NodeId gain = s.add("gain", "level", 4, 0);
  s.set(gain, "level", 0.25f);
  s.wire(walk, "out", hold, "in");
  s.wire(clock, "out", hold, "trig");
  // The lag has to follow the hold. It then smooths the jumps between held values; ahead of the
  // hold it would smooth the walk and the pitch would still jump.
  s.chain({hold, lag});
  // The depth of 0.5 halves the pitch movement: a held value of 1 raises the sine by half an
  // octave from 330 Hz.
  s.wire(lag, "out", osc, "pitch", 0.5f);
  s.chain({osc, gain});
  s.wire(gain, "out", s.out(5, 0), "in");
  return {"play-head", meta("Play head", "A random walk held on every eighth and glided by a lag: a pitch that steps and slides.",
                            12, {"lag", "hold"}),
          std::move(s).done()};
}

// One sequencer block drives the whole voice: its three lanes go to the saw's pitch, the
// envelope's gate and the filter's cutoff.
inline FactoryPreset sequencer() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 13);
  const NodeId seq = s.add("sequencer", "steps", 1, 0);
  // The offsets are in octaves. Every step is built on -2, two octaves down, with semitones added:
  // -2 + 7 * kSemi is about -1.417, a fifth above that low root.
  s.array(seq, "pitch", {-2, -2 + 12 * kSemi, -2 + 3 * kSemi, -2, -2 + 7 * kSemi, -2 + 5 * kSemi, -2, -2 + 10 * kSemi});
  s.array(seq, "gate", {1, 0, 1, 1, 0, 1, 1, 0.5f});
  // Four values against eight in the other two lanes, so the filter pattern runs twice for each
  // pass of the notes. A length that does not divide eight would make it drift across them.
  s.array(seq, "cv", {0.2f, 0.8f, 0.4f, 0.6f});
  const NodeId saw = s.add("saw_osc", "saw", 2, 0);
  const NodeId env = s.add("ad_env", "env", 2, 1);
  s.set(env, "decay", 0.15f);
  const NodeId filter = s.add("ladder", "ladder", 3, 0);
  s.set(filter, "cutoff", 500).set(filter, "resonance", 0.5f);
  const NodeId vca = s.add("vca", "vca", 4, 0);
  s.wire(clock, "out", seq, "clock");
  s.wire(seq, "pitch", saw, "pitch");
  s.wire(seq, "gate", env, "gate");
  s.wire(seq, "cv", filter, "cutoff", 0.5f);
  s.wire(saw, "out", filter, "in");
  s.wire(filter, "out", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", s.out(5, 0), "in", 0.5f);
  return {"sequencer", meta("Step editor", "A three-lane step sequencer, pitch, gate and filter cv, each lane its own length.",
                            13, {"sequencer", "steps", "arrays"}),
          std::move(s).done()};
}

// Two step blocks share one clock, one shaping the filter and the other the pitch. Both advance on
// the same eighths, but their lists differ in length.
inline FactoryPreset step_curve() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 10);
  const NodeId curve = s.add("cv_steps", "curve", 1, 0);
  s.set(curve, "slew", 0.15f);
  // Seven values against the ramp's eight. The pair returns to its starting alignment after 7 * 8
  // = 56 ticks, so the filter accents fall on a different pitch each time round.
  s.array(curve, "values", {0, 0.3f, 0.8f, 0.5f, 1, 0.2f, 0.6f});
  const NodeId steps = s.add("step_seq", "ramp", 1, 1);
  s.set(steps, "mode", 1);  // glide
  s.array(steps, "steps", {0, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f});
  const NodeId saw = s.add("saw_osc", "saw", 2, 0);
  s.set(saw, "freq", 110);
  const NodeId filter = s.add("svf", "filter", 3, 0);
  s.set(filter, "cutoff", 250).set(filter, "resonance", 0.6f);
  const NodeId gain = s.add("gain", "level", 4, 0);
  s.set(gain, "level", 0.3f);
  s.wire(clock, "out", curve, "clock");
  s.wire(clock, "out", steps, "clock");
  s.wire(curve, "out", filter, "cutoff", 0.7f);
  // The ramp rises in eighths to 0.875, and the cable halves it. The highest step is therefore
  // 0.4375 of an octave, about five and a quarter semitones above 110 Hz.
  s.wire(steps, "out", saw, "pitch", 0.5f);
  s.wire(saw, "out", filter, "in");
  s.wire(filter, "lp", gain, "in");
  s.wire(gain, "out", s.out(5, 0), "in");
  return {"step-curve", meta("Drawn curves", "A drawn, slewed curve sweeping a filter over a gliding ramp of steps.", 14,
                             {"curve", "ramp", "steps"}),
          std::move(s).done()};
}

// The phrase lives in a note lane and not in step arrays. The sequencer takes the keyboard's
// place, supplying pitch to the oscillator and the gate to `played`.
inline FactoryPreset note_row() {
  Sketch s;
  const NodeId seq = s.add("note_seq", "phrase", 0, 0);
  s.set(seq, "bars", 2);
  NoteLane lane;
  lane.resolution = 64;  // sixty-fourth notes over the two bars
  // Semitone offsets, not octaves: -12 is an octave down. There must be at least as many entries
  // as the loop reads, which is sixteen.
  const float row[] = {-12, -9, -5, -2, 0, -2, -5, -7, -12, -9, -5, 0, 3, 0, -2, -5};
  // Notes start every 4 ticks and last 3, which leaves a tick of rest before the next one. The
  // last starts at 60 and ends at 63, inside the lane's 64. Notes 0, 4, 8 and 12 are accented at
  // 0.9.
  for (int i = 0; i < 16; ++i)
    lane.notes.push_back(tick_note(static_cast<float>(4 * i), 3, row[i], i % 4 == 0 ? 0.9f : 0.65f));
  s.notes(seq, lane);
  const NodeId osc = s.add("triangle_osc", "triangle", 1, 0);
  s.wire(seq, "pitch", osc, "pitch");
  const Voice v = played(s, seq, osc, "out", 2, 0.005f, 0.2f, 0.5f, 0.2f);
  s.wire(v.vca, "out", s.out(3, 0), "in", 0.4f);
  return {"note-row", meta("Note row", "A two-bar phrase of sixteen notes on a note sequencer's lane.", 15,
                           {"sequencer", "notes", "phrase"}),
          std::move(s).done()};
}

// The chord pattern shared by `clip` and `arp`. A new lane is built on each call, but an edit here
// changes both presets.
inline NoteLane chord_loop() {
  NoteLane lane;
  // Free positions are fractions of the whole loop, where `note_row` counts ticks. Both users set
  // the loop to 4 bars, so a quarter of the loop is one bar.
  lane.positions = Positions::Free;
  lane.resolution = 16;
  const float chords[4][3] = {{-12, -9, -5}, {-16, -12, -9}, {-19, -14, -10}, {-17, -14, -10}};
  // Adds twelve notes, three per chord with the same start. Chord 3 starts at 0.75 and ends at
  // 0.99, so the loop closes without a note running over its end, and the 0.01 gap separates the
  // chords.
  for (int c = 0; c < 4; ++c)
    for (float p : chords[c]) lane.notes.push_back(free_note(0.25f * static_cast<float>(c), 0.24f, p, 0.75f));
  return lane;
}

// Plays the shared chords through a saw voice. The notes of a chord start together, and the clip's
// pitch and gate then drive oscillator and envelope as a keyboard would.
inline FactoryPreset clip() {
  Sketch s;
  const NodeId clip = s.add("clip", "chords", 0, 0);
  s.set(clip, "bars", 4);
  s.notes(clip, chord_loop());
  const NodeId saw = s.add("saw_osc", "saw", 1, 0);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 1400);
  s.wire(clip, "pitch", saw, "pitch");
  s.wire(saw, "out", filter, "in");
  const Voice v = played(s, clip, filter, "lp", 3, 0.05f, 0.5f, 0.6f, 0.4f);
  // The cable to the output is at 0.25, lower than in the single-note presets, because three
  // voices sound at once.
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.25f);
  return {"clip", meta("Clip", "A four-bar loop of chords in a clip, one voice per note.", 16, {"clip", "notes", "chords", "loop"}),
          std::move(s).done()};
}

// Everything runs from one clock that both advances the steps and gates the envelope, so each new
// pitch gets its own strike.
inline FactoryPreset living() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 10);
  const NodeId seq = s.add("step_seq", "steps", 1, 0);
  // Twelfths of an octave rounded to four places: 0.5833 is 7/12 and 0.4167 is 5/12. The pitch
  // cable then halves them, so 0.5833 arrives as about 0.29.
  s.array(seq, "steps", {0, 0.25f, 0.5833f, 0.4167f, 0.8333f, 0.5833f, 0.25f, 0.1667f});
  const NodeId osc = s.add("saw_osc", "saw", 2, 0);
  s.set(osc, "freq", 220);
  const NodeId lfo = s.add("lfo", "sweep", 2, 1);
  s.set(lfo, "rate", 0.3f);
  const NodeId env = s.add("adsr_env", "env", 1, 1);
  s.set(env, "decay", 0.15f).set(env, "sustain", 0.3f);
  const NodeId filter = s.add("svf", "filter", 3, 0);
  s.set(filter, "cutoff", 900).set(filter, "resonance", 0.5f);
  const NodeId vca = s.add("vca", "vca", 4, 0);
  const NodeId scope = s.add("scope", "scope", 5, 1);
  const NodeId spectrum = s.add("spectrum", "spectrum", 6, 1);
  const NodeId meter = s.add("vu", "meter", 5, 0);
  s.wire(clock, "out", seq, "clock");
  s.wire(clock, "out", env, "gate");
  s.wire(seq, "out", osc, "pitch", 0.5f);
  s.wire(osc, "out", filter, "in");
  s.wire(lfo, "out", filter, "cutoff", 0.3f);
  s.wire(filter, "lp", vca, "in");
  s.wire(env, "out", vca, "cv");
  // The meter is part of the sound path, since its output feeds the patch's output. The scope and
  // the spectrum are side branches with nothing cabled from them, so they can be removed without
  // changing the sound, and the meter cannot.
  s.wire(vca, "out", meter, "in");
  s.wire(vca, "out", scope, "in");
  s.wire(vca, "out", spectrum, "in");
  s.wire(meter, "out", s.out(7, 0), "in", 0.4f);
  return {"living", meta("Living UI", "Blocks that show what they do: an envelope, an LFO and a sequencer beside a scope, a spectrum and a meter.",
                         16, {"ui", "envelope", "lfo", "sequencer"}),
          std::move(s).done()};
}

// Uses the same chords as `clip`; the difference in playing comes from the clip's own settings,
// not from the notes.
inline FactoryPreset arp() {
  Sketch s;
  const NodeId clip = s.add("clip", "chords", 0, 0);
  // The rate of 13 is the number the clocks in this library use for sixteenths. The other settings
  // choose how the chord is walked, so changing them alters the pattern without touching the
  // shared lane.
  s.set(clip, "bars", 4).set(clip, "mode", 3).set(clip, "rate", 13).set(clip, "direction", 2).set(clip, "range", 1);
  s.notes(clip, chord_loop());
  const NodeId osc = s.add("pulse_osc", "pulse", 1, 0);
  s.set(osc, "duty", 0.25f);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 2000).set(filter, "resonance", 0.3f);
  s.wire(clip, "pitch", osc, "pitch");
  s.wire(osc, "out", filter, "in");
  // Decay and release are short because a new note arrives every sixteenth; at 120 beats per
  // minute that is 125 milliseconds.
  const Voice v = played(s, clip, filter, "lp", 3, 0.002f, 0.1f, 0.4f, 0.08f);
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.35f);
  return {"arp", meta("Arp", "The clip's chords walked one note at a time on sixteenths, up and back over two octaves, locked to the transport.",
                      17, {"arp", "chords", "clip", "transport"}),
          std::move(s).done()};
}

// A mono bass with two envelopes from one gate: a short one for the filter and the one from
// `played` for loudness.
inline FactoryPreset rubber_bass() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  s.set(keys, "mode", 1);
  const NodeId saw = s.add("saw_osc", "saw", 1, 0);
  s.set(saw, "freq", 110);
  const NodeId sub = s.add("sub_osc", "sub", 1, 1);
  // Both oscillators are set to 110 and follow the same keys, so the lower octave has to come from
  // the sub block itself. Keep the two numbers equal to preserve that interval.
  s.set(sub, "freq", 110);
  const NodeId blend = s.add("mix2", "blend", 2, 0);
  s.set(blend, "mix", 0.5f);
  const NodeId env = s.add("ad_env", "filter env", 2, 1);
  s.set(env, "decay", 0.25f);
  const NodeId ladder = s.add("ladder", "ladder", 3, 0);
  s.set(ladder, "cutoff", 250).set(ladder, "resonance", 0.45f);
  s.wire(keys, "pitch", saw, "pitch");
  s.wire(keys, "pitch", sub, "pitch");
  s.wire(keys, "gate", env, "gate");
  s.wire(saw, "out", blend, "a");
  s.wire(sub, "out", blend, "b");
  s.wire(blend, "out", ladder, "in");
  // The filter envelope falls back in 0.25 while the loudness holds at 0.7, so a held note keeps
  // sounding after its bright start has closed.
  s.wire(env, "out", ladder, "cutoff", 0.5f);
  const Voice v = played(s, keys, ladder, "out", 4, 0.003f, 0.3f, 0.7f, 0.08f);
  s.wire(v.vca, "out", s.out(5, 0), "in", 0.6f);
  return {"rubber-bass", meta("Rubber Bass", "A saw with a sub-octave under it through a bouncing ladder filter.", 17,
                              {"bass", "sub", "ladder"}),
          std::move(s).done()};
}

// A plucked string from a comb filter. The envelope shapes only the burst that excites the comb;
// there is no vca after it, so a note rings out by itself and releasing the key does not cut it.
inline FactoryPreset karplus_string() {
  Sketch s;
  // A comb hears the voices summed, so the string follows one voice: the keys play mono.
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  s.set(keys, "mode", 1);
  const NodeId noise = s.add("white_noise", "noise", 0, 1);
  const NodeId burst = s.add("ad_env", "burst", 1, 1);
  // The burst has to be short beside the ringing: 15 milliseconds of noise is about six and a half
  // periods of A4, after which the comb alone is heard.
  s.set(burst, "attack", 0.0005f).set(burst, "decay", 0.015f);
  const NodeId excite = s.add("vca", "excite", 1, 0);
  s.set(excite, "curve", 0);
  const NodeId string = s.add("comb", "string", 2, 0);
  // One period of A4, shortened an octave for every octave the keys rise; the feedback sets how
  // long the string rings, the damping how fast its overtones fade.
  s.set(string, "time", 1000.0f / 440.0f).set(string, "feedback", 0.985f).set(string, "damp", 0.3f);
  // A comb with positive feedback also resonates at 0 Hz, where its gain is 1 / (1 - 0.985), about
  // 67. This block removes the offset that could build up there.
  const NodeId dc = s.add("dc_block", "dc", 3, 0);
  s.wire(keys, "gate", burst, "gate");
  s.wire(noise, "out", excite, "in");
  s.wire(burst, "out", excite, "cv");
  s.wire(excite, "out", string, "in", 0.5f);
  // The minus sign makes higher keys shorten the loop. The knob holds 1000 / 440, about 2.27
  // milliseconds; an octave up it must be 1.14, which is one period of 880 Hz. With a positive
  // sign the keyboard would run backwards.
  s.wire(keys, "pitch", string, "time", -octave_depth(0.05f, 2000));
  s.chain({string, dc});
  s.wire(dc, "out", s.out(4, 0), "in", 0.5f);
  return {"karplus-string",
          meta("Karplus String", "A burst of noise ringing in a comb tuned to the key you play: the plucked string of Karplus and Strong.", 18,
               {"string", "pluck", "delay"}),
          std::move(s).done()};
}

// Two-operator FM. The modulator goes through `depth` to the carrier and, separately, through a
// one-sample delay back into itself.
inline FactoryPreset feedback_fm() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId mod = s.add("sine_osc", "modulator", 1, 1);
  s.set(mod, "freq", 880);
  const NodeId car = s.add("sine_osc", "carrier", 2, 0);
  // The delay is what makes the loop computable: without it the modulator's current sample would
  // depend on itself.
  const NodeId loop = s.add("unit_delay", "feedback", 2, 1);
  const NodeId index = s.add("ad_env", "index", 1, 2);
  s.set(index, "decay", 0.6f);
  const NodeId depth = s.add("vca", "depth", 2, 2);
  s.wire(keys, "pitch", mod, "pitch");
  s.wire(keys, "pitch", car, "pitch");
  s.wire(keys, "gate", index, "gate");
  s.wire(mod, "out", loop, "in");
  s.wire(loop, "out", mod, "fm", 300);  // the operator hears itself one sample late
  // Taken ahead of `depth`, in parallel with the feedback cable. The falling envelope therefore
  // reduces what reaches the carrier, while the modulator's feedback on itself stays constant.
  s.wire(mod, "out", depth, "in");
  s.wire(index, "out", depth, "cv");
  s.wire(depth, "out", car, "fm", 600);
  // The loudness envelope sustains at 0.4 while the index envelope falls to zero, so a long held
  // note ends as a nearly plain sine.
  const Voice v = played(s, keys, car, "out", 3, 0.003f, 0.8f, 0.4f, 0.3f);
  s.wire(v.vca, "out", s.out(4, 0), "in", 0.4f);
  return {"feedback-fm", meta("Feedback FM", "Two sine operators, the modulator feeding back on itself, its index falling as the note rings.",
                              19, {"fm", "feedback", "operator"}),
          std::move(s).done()};
}

// Processes the live input. The stages are in series, each taking the output of the one before,
// and `last` carries that output through the loop.
inline FactoryPreset bank() {
  Sketch s;
  const NodeId in = s.add("audio_in", "in", 0, 0);
  const NodeId lfo = s.add("lfo", "sweep", 0, 1);
  s.set(lfo, "rate", 0.15f).set(lfo, "shape", 1);
  const float times[] = {1.3f, 2.1f, 3.4f, 5.5f};
  NodeId last = in;
  for (int i = 0; i < 4; ++i) {
    const NodeId ap = s.add("allpass", "allpass " + std::to_string(i + 1), static_cast<float>(i + 1), 0);
    s.set(ap, "time", times[i]).set(ap, "feedback", 0.6f);
    s.wire(last, "out", ap, "in");
    // The same LFO moves all four delay times at the same depth, so the notches of the phaser
    // travel together.
    s.wire(lfo, "out", ap, "time", 0.05f);
    last = ap;
  }
  // An all-pass changes phase and leaves the level of each frequency alone. The notches appear
  // where the shifted signal cancels the dry one, so without the dry cable into "a" the phaser
  // effect would be lost.
  const NodeId blend = s.add("mix2", "dry and wet", 5, 0);
  s.wire(in, "out", blend, "a");
  s.wire(last, "out", blend, "b");
  s.wire(blend, "out", s.out(6, 0), "in");
  return {"bank", meta("All-pass bank", "Four swept all-pass stages summed with the dry input: a phaser built by hand.", 20,
                       {"allpass", "phaser", "pack"}),
          std::move(s).done()};
}

// A feedback delay network: four mixers feed four delay lines, and each line's output returns to
// all four mixers with a sign from the matrix. The nodes are made first and the loop is closed
// afterwards, since a cable needs both of its ends.
inline FactoryPreset fdn_reverb() {
  Sketch s;
  const NodeId src = s.add("audio_in", "in", 0, 0);
  // Four delay lines whose outputs are mixed back into each other's inputs through signs.
  const float times[] = {29.7f, 37.1f, 41.1f, 43.7f};
  // The rows are orthogonal: multiply two different rows entry by entry and the sum is 0. Each row
  // has length 2, so the matrix times 0.5 would pass energy round without loss. Changing one sign
  // breaks this balance.
  const float signs[4][4] = {{1, 1, 1, 1}, {1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
  NodeId lines[4];
  NodeId sums[4];
  for (int i = 0; i < 4; ++i) {
    sums[i] = s.add("mixer", "into " + std::to_string(i + 1), 3, static_cast<float>(i));
    // Inputs 1 to 4 are for the returns and 5 is for the source, hence five inputs per mixer.
    s.arity(sums[i], 5);
    lines[i] = s.add("delay", "line " + std::to_string(i + 1), 4, static_cast<float>(i));
    // The line's own feedback is 0 and its mix is 1, so it is a pure delay. All feedback then
    // passes through the matrix, which alone decides how the reverb decays.
    s.set(lines[i], "time", times[i]).set(lines[i], "feedback", 0).set(lines[i], "mix", 1);
    s.wire(src, "out", sums[i], "in 5", 0.3f);
    s.wire(sums[i], "out", lines[i], "in");
  }
  // The way back runs a block late, which lets the network loop.
  NodeId returns[4];
  for (int j = 0; j < 4; ++j) {
    returns[j] = s.add("block_delay", "return " + std::to_string(j + 1), 5, static_cast<float>(j + 1));
    s.wire(lines[j], "out", returns[j], "in");
  }
  // Row i is the receiving mixer and column j the returning line, so i = 1, j = 1 gives -0.42. The
  // gain per trip round the loop is 2 * 0.42 = 0.84; it has to stay below 1, which means the
  // factor below 0.5, or the reverb no longer dies away.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) s.wire(returns[j], "out", sums[i], "in " + std::to_string(j + 1), 0.42f * signs[i][j]);
  const NodeId wet = s.add("mixer", "wet", 6, 0);
  s.arity(wet, 5);
  // The wet signal is taken straight from the lines, ahead of the block delays, so the first
  // echoes come at the set times. The dry input uses the fifth port.
  for (int i = 0; i < 4; ++i) s.wire(lines[i], "out", wet, "in " + std::to_string(i + 1), 0.25f);
  s.wire(src, "out", wet, "in 5", 0.7f);
  s.wire(wet, "out", s.out(7, 0), "in");
  return {"fdn-reverb", meta("FDN Reverb", "The input through four delay lines fed back through a sign matrix: a feedback delay network reverb.", 21,
                             {"reverb", "feedback", "delay"}),
          std::move(s).done()};
}

// One clock at three speeds: each tick strikes the envelope, alternate ticks swap the trill note,
// and every sixteenth tick rolls a new root.
inline FactoryPreset random_trill() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 13);
  const NodeId flip = s.add("flip_flop", "trill", 1, 0);
  const NodeId dice = s.add("dice", "dice", 1, 1);
  const NodeId slow = s.add("clock_divide", "every bar", 0, 1);
  // Sixteen sixteenths make one bar of four beats, so this count belongs to the clock's division;
  // a different division would change how often the root moves.
  s.set(slow, "divisor", 16);
  const NodeId root = s.add("pitch_quantize", "root", 2, 1);
  s.array(root, "scale", {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 0});
  const NodeId pitch = s.add("add", "trill pitch", 3, 0);
  const NodeId osc = s.add("triangle_osc", "triangle", 4, 0);
  s.set(osc, "freq", 440);
  const NodeId env = s.add("ad_env", "env", 4, 1);
  s.set(env, "decay", 0.1f);
  const NodeId vca = s.add("vca", "vca", 5, 0);
  s.wire(clock, "out", flip, "trig");
  s.wire(clock, "out", slow, "clock");
  s.wire(slow, "out", dice, "trig");
  s.wire(dice, "out", root, "in", 0.5f);
  s.wire(root, "out", pitch, "a");
  // The flip-flop alternates between 0 and 1, so this adds either nothing or two semitones. It is
  // added after the quantizer, so the upper note is always exactly a whole tone above the root,
  // even when that note is outside the scale.
  s.wire(flip, "out", pitch, "b", 2 * kSemi);
  s.wire(pitch, "out", osc, "pitch");
  s.wire(clock, "out", env, "gate");
  s.wire(osc, "out", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", s.out(6, 0), "in", 0.4f);
  return {"random-trill", meta("Random Trill", "A clocked trill of a whole tone over a root that dice move once a bar.", 22,
                               {"random", "trill", "clock", "self-playing"}),
          std::move(s).done()};
}

// The clock passes through a rhythm and then through chance before it reaches anything audible, so
// each stage can only remove hits.
inline FactoryPreset dust_perc() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 13);
  const NodeId hits = s.add("euclid", "hits", 1, 0);
  // Seven hits spread over sixteen steps. With four in five kept by the chance block, about 5.6 of
  // them sound per pass on average.
  s.set(hits, "steps", 16).set(hits, "pulses", 7);
  const NodeId maybe = s.add("chance", "dust", 2, 0);
  s.set(maybe, "probability", 0.8f);
  const NodeId noise = s.add("white_noise", "noise", 2, 1);
  const NodeId filter = s.add("svf", "body", 3, 1);
  s.set(filter, "cutoff", 1800).set(filter, "resonance", 0.8f);
  const NodeId tone = s.add("dice", "tone", 3, 2);
  const NodeId env = s.add("ad_env", "env", 3, 0);
  s.set(env, "attack", 0.001f).set(env, "decay", 0.06f);
  const NodeId vca = s.add("vca", "vca", 4, 0);
  s.wire(clock, "out", hits, "clock");
  s.wire(hits, "out", maybe, "in");
  s.wire(maybe, "out", env, "gate");
  // The dice are thrown by the same hits that open the envelope, so the filter is retuned when a
  // hit sounds and stays put when one is skipped.
  s.wire(maybe, "out", tone, "trig");
  s.wire(tone, "out", filter, "cutoff", 0.4f);
  s.wire(noise, "out", filter, "in");
  s.wire(filter, "bp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", s.out(5, 0), "in", 0.7f);
  return {"dust-perc", meta("Dust Perc", "Resonant noise hits on a Euclidean rhythm of seven in sixteen, thinned and retuned at random.",
                            23, {"percussion", "euclidean", "random", "self-playing"}),
          std::move(s).done()};
}

// The rhythm's hits do two jobs, striking the envelope and advancing the note list, so a note
// never changes without being struck.
inline FactoryPreset euclid_melody() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 13);
  const NodeId rhythm = s.add("euclid", "rhythm", 1, 0);
  // Thirteen sixteenths against a bar of sixteen: the rhythm's start falls back on a bar line
  // after 208 sixteenths, which is 13 bars.
  s.set(rhythm, "steps", 13).set(rhythm, "pulses", 5);
  const NodeId notes = s.add("pitch_steps", "notes", 1, 1);
  // The list has five notes and the rhythm five pulses, so each note keeps its place in the
  // rhythm. Changing one count and not the other makes the melody slip against the hits. This
  // number also has to agree with the length of the array below.
  s.set(notes, "steps", 5);
  s.array(notes, "pitch", {-12 * kSemi, -9 * kSemi, -5 * kSemi, -7 * kSemi, -2 * kSemi});
  const NodeId osc = s.add("pulse_osc", "pulse", 2, 0);
  s.set(osc, "duty", 0.4f);
  const NodeId env = s.add("ad_env", "env", 2, 1);
  s.set(env, "decay", 0.25f);
  const NodeId filter = s.add("svf", "filter", 3, 0);
  s.set(filter, "cutoff", 1600).set(filter, "resonance", 0.35f);
  const NodeId vca = s.add("vca", "vca", 4, 0);
  const NodeId echo = s.add("delay", "echo", 5, 0);
  s.set(echo, "time", 250).set(echo, "feedback", 0.35f).set(echo, "mix", 0.25f);
  s.wire(clock, "out", rhythm, "clock");
  s.wire(rhythm, "out", notes, "clock");
  s.wire(rhythm, "out", env, "gate");
  s.wire(notes, "out", osc, "pitch");
  s.wire(osc, "out", filter, "in");
  s.wire(filter, "lp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", echo, "in", 0.5f);
  s.wire(echo, "out", s.out(6, 0), "in");
  return {"euclid-melody", meta("Euclid Melody", "Five notes stepped by a Euclidean rhythm of five in thirteen: the phrase and the beat drift apart.",
                                24, {"euclidean", "melody", "polymeter", "self-playing"}),
          std::move(s).done()};
}

// A slow voice feeding a small reverb made from two parallel combs and an all-pass, with the dry
// signal mixed in beside it.
inline FactoryPreset evolving_ambient() {
  Sketch s;
  const NodeId clock = s.add("clock", "clock", 0, 0);
  s.set(clock, "div", 4);
  const NodeId walk = s.add("walk", "drift", 0, 1);
  s.set(walk, "step", 0.15f).set(walk, "rate", 1);
  const NodeId hold = s.add("sample_hold", "hold", 1, 1);
  const NodeId scale = s.add("pitch_quantize", "scale", 2, 1);
  s.array(scale, "scale", {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0});
  const NodeId osc = s.add("swarm_osc", "swarm", 3, 0);
  s.set(osc, "freq", 220).set(osc, "voices", 4).set(osc, "detune", 10);
  const NodeId env = s.add("adsr_env", "swell", 2, 0);
  s.set(env, "attack", 0.8f).set(env, "decay", 0.5f).set(env, "sustain", 0.6f).set(env, "release", 1.5f);
  const NodeId filter = s.add("svf", "filter", 4, 0);
  s.set(filter, "cutoff", 1500).set(filter, "resonance", 0.2f);
  const NodeId vca = s.add("vca", "vca", 5, 0);
  const NodeId verb_a = s.add("comb", "room a", 6, 0);
  // The two rooms have times of 47 and 61, which share no common factor, so their echoes first
  // coincide after 47 * 61. Equal or simply related times would give a ringing tone instead of a
  // wash.
  s.set(verb_a, "time", 47).set(verb_a, "feedback", 0.8f).set(verb_a, "damp", 0.4f);
  const NodeId verb_b = s.add("comb", "room b", 6, 1);
  s.set(verb_b, "time", 61).set(verb_b, "feedback", 0.8f).set(verb_b, "damp", 0.4f);
  const NodeId diffuse = s.add("allpass", "diffuse", 7, 0);
  s.set(diffuse, "time", 9).set(diffuse, "feedback", 0.6f);
  const NodeId wet = s.add("mixer", "wet", 8, 0);
  s.arity(wet, 2);
  s.wire(walk, "out", hold, "in");
  // The clock triggers the hold and opens the envelope together, so the pitch moves as a new swell
  // begins and stays still during it.
  s.wire(clock, "out", hold, "trig");
  s.wire(hold, "out", scale, "in");
  s.wire(scale, "out", osc, "pitch");
  s.wire(clock, "out", env, "gate");
  s.wire(osc, "out", filter, "in");
  s.wire(filter, "lp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.wire(vca, "out", verb_a, "in", 0.3f);
  s.wire(vca, "out", verb_b, "in", 0.3f);
  // Both rooms arrive at the same all-pass input, each at half level, so together they weigh as
  // much as one at full level.
  s.wire(verb_a, "out", diffuse, "in", 0.5f);
  s.wire(verb_b, "out", diffuse, "in", 0.5f);
  s.wire(vca, "out", wet, "in 1", 0.3f);
  s.wire(diffuse, "out", wet, "in 2", 0.3f);
  s.wire(wet, "out", s.out(9, 0), "in");
  return {"evolving-ambient", meta("Evolving Ambient", "Slow swells on notes a random walk picks from a minor scale, washed in a small reverb.",
                                   24, {"ambient", "reverb", "self-playing"}),
          std::move(s).done()};
}

// Three layers on a mixer: two steady tones and noise whose brightness and loudness follow one
// LFO.
inline FactoryPreset tide_pool() {
  Sketch s;
  const NodeId low = s.add("sine_osc", "deep", 0, 0);
  s.set(low, "freq", 73.42f);
  const NodeId mid = s.add("triangle_osc", "shallow", 0, 1);
  s.set(mid, "freq", 110);
  const NodeId noise = s.add("white_noise", "surf", 0, 2);
  const NodeId surf = s.add("svf", "surf filter", 1, 2);
  s.set(surf, "cutoff", 600).set(surf, "resonance", 0.2f);
  const NodeId tide = s.add("lfo", "tide", 1, 3);
  // With `bipolar` at 0 the LFO stays on one side of zero. It opens a vca below, where the
  // negative half of a swing around zero would not be a useful level.
  s.set(tide, "rate", 0.08f).set(tide, "bipolar", 0);
  const NodeId swell = s.add("vca", "swell", 2, 2);
  s.set(swell, "curve", 1);
  const NodeId mix = s.add("mixer", "pool", 3, 0);
  s.arity(mix, 3);
  const NodeId chorus = s.add("chorus", "shimmer", 4, 0);
  s.set(chorus, "rate", 0.15f).set(chorus, "depth", 5);
  s.wire(noise, "out", surf, "in");
  s.wire(tide, "out", surf, "cutoff", 0.3f);
  s.wire(surf, "lp", swell, "in");
  // The tide also opens the filter, so the surf grows brighter as it grows louder.
  s.wire(tide, "out", swell, "cv");
  s.wire(low, "out", mix, "in 1", 0.25f);
  s.wire(mid, "out", mix, "in 2", 0.1f);
  s.wire(swell, "out", mix, "in 3", 0.4f);
  s.chain({mix, chorus});
  s.wire(chorus, "out", s.out(5, 0), "in");
  return {"tide-pool", meta("Tide Pool", "A low drone under filtered surf that rises and falls with a slow tide.", 25,
                            {"ambient", "drone", "self-playing"}),
          std::move(s).done()};
}

// A kick: a falling sine fired by `trig`; returns its vca.
inline NodeId kick(Sketch& s, NodeId trig, float col) {
  // Shared by the three presets that need a kick. It fills rows 1 and 2 of `col` and the column
  // after it. `trig` needs an "out" port, and the caller still has to cable the returned vca's
  // output.
  const NodeId osc = s.add("sine_osc", "kick", col, 1);
  s.set(osc, "freq", 50);
  const NodeId pitch = s.add("ad_env", "kick pitch", col, 2);
  // The pitch envelope lasts 0.05 against 0.35 for the loudness, so the fall is heard as the click
  // at the start and the rest of the kick stays at 50 Hz.
  s.set(pitch, "attack", 0.0005f).set(pitch, "decay", 0.05f);
  const NodeId env = s.add("ad_env", "kick env", col + 1, 2);
  s.set(env, "attack", 0.001f).set(env, "decay", 0.35f);
  const NodeId vca = s.add("vca", "kick vca", col + 1, 1);
  s.wire(trig, "out", pitch, "gate");
  s.wire(trig, "out", env, "gate");
  // A depth of 2.0 is two octaves: the sine starts near 50 * 4 = 200 Hz and drops to 50.
  s.wire(pitch, "out", osc, "pitch", 2.0f);
  s.wire(osc, "out", vca, "in");
  s.wire(env, "out", vca, "cv");
  return vca;
}

// Kick, hat and bass from two clocks. The quarter clock fires the kick and steps the bass line;
// the inverted eighth clock gates the hat and the bass.
inline FactoryPreset four_on_floor() {
  Sketch s;
  const NodeId beat = s.add("clock", "quarters", 0, 0);
  s.set(beat, "div", 7);
  const NodeId eighth = s.add("clock", "eighths", 0, 3);
  s.set(eighth, "div", 10);
  // The inverter goes high where the eighth clock goes low, so the hat and the bass start between
  // that clock's ticks and leave the tick itself to the kick.
  const NodeId off = s.add("not", "offbeat", 1, 3);
  const NodeId k = kick(s, beat, 1);
  const NodeId noise = s.add("white_noise", "noise", 1, 4);
  const NodeId hp = s.add("svf", "hat filter", 2, 4);
  s.set(hp, "cutoff", 8000);
  const NodeId hit = s.add("ad_env", "hat env", 2, 3);
  s.set(hit, "attack", 0.001f).set(hit, "decay", 0.05f);
  const NodeId hat = s.add("vca", "hat vca", 3, 3);
  s.wire(eighth, "out", off, "in");
  s.wire(off, "out", hit, "gate");
  s.wire(noise, "out", hp, "in");
  s.wire(hp, "hp", hat, "in");
  s.wire(hit, "out", hat, "cv");
  const NodeId bass_seq = s.add("step_seq", "bass line", 4, 0);
  s.set(bass_seq, "steps", 4);
  // Four steps moved once per beat, one bar in all. From 55 Hz they give 55, 55, about 65.4 and 49
  // Hz.
  s.array(bass_seq, "steps", {0, 0, 3 * kSemi, -2 * kSemi});
  const NodeId bass = s.add("saw_osc", "bass", 5, 0);
  s.set(bass, "freq", 55);
  const NodeId bass_env = s.add("ad_env", "bass env", 5, 1);
  s.set(bass_env, "decay", 0.18f);
  const NodeId bass_filter = s.add("svf", "bass filter", 6, 0);
  s.set(bass_filter, "cutoff", 350).set(bass_filter, "resonance", 0.5f);
  const NodeId bass_vca = s.add("vca", "bass vca", 7, 0);
  // The line moves on the beat while the bass is struck off it, so the new pitch is in place
  // before the bass envelope opens.
  s.wire(beat, "out", bass_seq, "clock");
  s.wire(bass_seq, "out", bass, "pitch");
  s.wire(off, "out", bass_env, "gate");
  s.wire(bass, "out", bass_filter, "in");
  s.wire(bass_env, "out", bass_filter, "cutoff", 0.4f);
  s.wire(bass_filter, "lp", bass_vca, "in");
  s.wire(bass_env, "out", bass_vca, "cv");
  const NodeId mix = s.add("mixer", "drums", 8, 0);
  s.arity(mix, 3);
  s.wire(k, "out", mix, "in 1", 0.8f);
  s.wire(hat, "out", mix, "in 2", 0.25f);
  s.wire(bass_vca, "out", mix, "in 3", 0.35f);
  s.wire(mix, "out", s.out(9, 0), "in");
  return {"four-on-floor", meta("Four On Floor", "A kick on every beat, hats on the off-beats and an off-beat bass: a whole track on one clock.",
                                26, {"track", "kick", "hats", "self-playing"}),
          std::move(s).done()};
}

// A polyphonic pluck whose voices are joined before the echo. One envelope drives both the filter
// and the vca, so each note darkens as it fades.
inline FactoryPreset plucked_echo() {
  Sketch s;
  const NodeId keys = s.add("keyboard", "keys", 0, 0);
  const NodeId osc = s.add("saw_osc", "saw", 1, 0);
  const NodeId env = s.add("ad_env", "pluck", 1, 1);
  s.set(env, "attack", 0.001f).set(env, "decay", 0.2f);
  const NodeId filter = s.add("svf", "filter", 2, 0);
  s.set(filter, "cutoff", 600).set(filter, "resonance", 0.3f);
  const NodeId vca = s.add("vca", "vca", 3, 0);
  // Adds the voices into one signal, so a single echo serves them all. The repeats then belong to
  // the patch and not to a voice, and go on when that voice is reused or ends.
  const NodeId sum = s.add("voice_sum", "all voices", 4, 0);
  const NodeId echo = s.add("delay", "echo", 5, 0);
  s.set(echo, "time", 300).set(echo, "feedback", 0.5f).set(echo, "mix", 0.4f);
  s.wire(keys, "pitch", osc, "pitch");
  s.wire(keys, "gate", env, "gate");
  s.wire(osc, "out", filter, "in");
  s.wire(env, "out", filter, "cutoff", 0.6f);
  s.wire(filter, "lp", vca, "in");
  s.wire(env, "out", vca, "cv");
  s.chain({vca, sum});
  s.wire(sum, "out", echo, "in", 0.5f);
  // The live input joins the summed voices at the echo's input and so gets the same repeats,
  // without passing the filter or the vca.
  s.wire(s.add("audio_in", "in", 4, 1), "out", echo, "in");
  s.wire(echo, "out", s.out(6, 0), "in");
  return {"plucked-echo", meta("Plucked echo", "Every voice of a pluck and the input summed into one echo, so the repeats outlive the notes.", 27,
                               {"pluck", "delay", "summed"}),
          std::move(s).done()};
}

// A held bass whose level is pushed down by the kick. The bass has no gate or envelope, so its
// rhythm comes from the compressor alone.
inline FactoryPreset kick_duck() {
  Sketch s;
  const NodeId beat = s.add("clock", "quarters", 0, 0);
  s.set(beat, "div", 7);
  const NodeId k = kick(s, beat, 1);
  const NodeId bass = s.add("saw_osc", "bass", 0, 4);
  s.set(bass, "freq", 55);
  const NodeId sub = s.add("sub_osc", "sub", 0, 5);
  s.set(sub, "freq", 55);
  const NodeId blend = s.add("mix2", "blend", 1, 4);
  const NodeId filter = s.add("ladder", "filter", 2, 4);
  s.set(filter, "cutoff", 400).set(filter, "resonance", 0.3f);
  const NodeId duck = s.add("compressor", "duck", 3, 4);
  // A kick peaking at 0 dB is 30 dB over the threshold. At a ratio of 10 that becomes 3 dB, so the
  // bass drops by up to 27 dB and comes back over the 0.2 release.
  s.set(duck, "threshold", -30).set(duck, "ratio", 10).set(duck, "attack", 0.002f).set(duck, "release", 0.2f);
  const NodeId mix = s.add("mixer", "mix", 4, 0);
  s.arity(mix, 2);
  s.wire(bass, "out", blend, "a");
  s.wire(sub, "out", blend, "b");
  s.wire(blend, "out", filter, "in");
  s.wire(filter, "out", duck, "in");
  // The sidechain takes the kick straight from its vca, ahead of the mixer's 0.8. Turning the kick
  // up or down in the mix therefore leaves the ducking unchanged.
  s.wire(k, "out", duck, "sidechain");
  s.wire(k, "out", mix, "in 1", 0.8f);
  s.wire(duck, "out", mix, "in 2", 0.35f);
  s.wire(mix, "out", s.out(5, 0), "in");
  return {"kick-duck", meta("Kick Duck", "A held bass pumped by a compressor that listens to the kick on its sidechain.", 28,
                            {"sidechain", "ducking", "bass", "kick"}),
          std::move(s).done()};
}

// Two independent sections meet at a crossfade. The macros set the balance and the pad's
// brightness, while the scenes start and stop the groove's clocks; a scene does not move the
// crossfade.
inline FactoryPreset ambient_to_groove() {
  Sketch s;
  // The ambient section: a pad from a held swarm.
  const NodeId pad = s.add("swarm_osc", "pad", 0, 0);
  s.set(pad, "freq", 110).set(pad, "voices", 6).set(pad, "detune", 20);
  const NodeId pad_filter = s.add("svf", "pad filter", 1, 0);
  s.set(pad_filter, "cutoff", 900).set(pad_filter, "resonance", 0.2f);
  const NodeId drift = s.add("lfo", "drift", 1, 1);
  s.set(drift, "rate", 0.1f);
  // The groove section: a kick and a stepped bass, launched by the scenes.
  const NodeId beat = s.add("clock", "quarters", 0, 3);
  s.set(beat, "div", 7);
  const NodeId k = kick(s, beat, 1);
  const NodeId line = s.add("step_seq", "bass line", 3, 3);
  s.set(line, "steps", 8);
  // Eight steps on eighths fill one bar. The values are octaves above 55 Hz, so 7 * kSemi is the
  // fifth at about 82.4 Hz.
  s.array(line, "steps", {0, 0, 7 * kSemi, 0, 10 * kSemi, 0, 3 * kSemi, 5 * kSemi});
  const NodeId eighths = s.add("clock", "eighths", 2, 5);
  s.set(eighths, "div", 10);
  const NodeId bass = s.add("saw_osc", "bass", 4, 3);
  s.set(bass, "freq", 55);
  const NodeId bass_env = s.add("ad_env", "bass env", 4, 4);
  s.set(bass_env, "decay", 0.15f);
  const NodeId bass_filter = s.add("acid_filter", "bass filter", 5, 3);
  s.set(bass_filter, "cutoff", 500).set(bass_filter, "resonance", 0.6f);
  const NodeId bass_vca = s.add("vca", "bass vca", 6, 3);
  // The same clock moves the line and strikes the bass envelope, so every step is played. The kick
  // has its own clock, which is why the scenes have to handle both.
  s.wire(eighths, "out", line, "clock");
  s.wire(eighths, "out", bass_env, "gate");
  s.wire(line, "out", bass, "pitch");
  s.wire(bass, "out", bass_filter, "in");
  s.wire(bass_env, "out", bass_filter, "cutoff", 0.5f);
  s.wire(bass_filter, "out", bass_vca, "in");
  s.wire(bass_env, "out", bass_vca, "cv");
  s.wire(pad, "out", pad_filter, "in");
  s.wire(drift, "out", pad_filter, "cutoff", 0.2f);
  const NodeId fade = s.add("crossfade", "ambient to groove", 7, 0);
  const NodeId groove = s.add("mixer", "groove", 7, 3);
  s.arity(groove, 2);
  s.wire(k, "out", groove, "in 1", 0.8f);
  s.wire(bass_vca, "out", groove, "in 2", 0.4f);
  s.wire(pad_filter, "lp", fade, "a", 0.2f);
  // The groove enters at full depth because its mixer has already set the kick and bass levels;
  // the pad comes in at 0.2 on its own cable.
  s.wire(groove, "out", fade, "b");
  s.wire(fade, "out", s.out(8, 0), "in");
  // Macro 1 crosses the whole way, Macro 2 opens the pad.
  s.ride(s.macro(0, 7, 1), fade, "mix", 0.5f, 0.5f, 1.0f);
  s.ride(s.macro(1, 2, 0), pad_filter, "cutoff", 900, 0.55f, 0.35f);
  // Both groove clocks are switched off, which silences kick and bass. The pad has no clock and
  // keeps sounding in either scene.
  s.scene("ambient", {Launch{LaunchTarget::of_node(beat), LaunchState::off()},
                      Launch{LaunchTarget::of_node(eighths), LaunchState::off()}});
  // Names the same two clocks as the ambient scene. A clock added to the groove has to be listed
  // in both scenes, or it would keep its state when the section changes.
  s.scene("groove", {Launch{LaunchTarget::of_node(beat), LaunchState::on(), {}, true},
                     Launch{LaunchTarget::of_node(eighths), LaunchState::on(), {}, true}});
  return {"ambient-to-groove",
          meta("Ambient to Groove",
               "A song in two sections: Macro 1 crosses from a drifting pad to a kick and bass line, and the scenes launch the groove's clocks on the bar.",
               29, {"song", "sections", "scenes", "macro", "launch", "patterns"}, Macros{0.5f, 0.55f, 0, 0, 0, 0, 0, 0}),
          std::move(s).done()};
}

// Four combs side by side build the tail, then two all-passes in series thicken it. The source
// goes to each comb separately and once more, dry, to the final blend.
inline FactoryPreset schroeder_reverb() {
  Sketch s;
  const NodeId src = s.add("audio_in", "in", 0, 0);
  // The loop times are not simple multiples of one another, so the repeats of the four combs
  // spread out instead of piling up on the same moments.
  const float combs[] = {29.7f, 37.1f, 41.1f, 43.7f};
  const NodeId sum = s.add("mixer", "combs", 4, 0);
  s.arity(sum, 4);
  for (int i = 0; i < 4; ++i) {
    const NodeId c = s.add("comb", "comb " + std::to_string(i + 1), 3, static_cast<float>(i));
    // Leaving the damping aside, 0.84 per trip takes about 40 trips to fall by 60 dB: some 1.2
    // seconds for the 29.7 comb and 1.7 for the 43.7 one. Feedback at 1 or more would never decay.
    s.set(c, "time", combs[i]).set(c, "feedback", 0.84f).set(c, "damp", 0.2f);
    // Four cables of 0.25 share the input, so the combs together receive as much as one comb at
    // full depth.
    s.wire(src, "out", c, "in", 0.25f);
    s.wire(c, "out", sum, "in " + std::to_string(i + 1));
  }
  const NodeId ap1 = s.add("allpass", "allpass 1", 5, 0);
  s.set(ap1, "time", 5).set(ap1, "feedback", 0.7f);
  const NodeId ap2 = s.add("allpass", "allpass 2", 6, 0);
  s.set(ap2, "time", 1.7f).set(ap2, "feedback", 0.7f);
  s.chain({sum, ap1, ap2});
  const NodeId wet = s.add("mix2", "dry and wet", 7, 0);
  s.set(wet, "mix", 0.4f);
  s.wire(src, "out", wet, "a");
  s.wire(ap2, "out", wet, "b", 0.5f);
  s.wire(wet, "out", s.out(8, 0), "in");
  // The one preset without an order number, so code that reads `order` has to cope with an empty
  // value.
  return {"schroeder-reverb", meta("Schroeder Reverb", "The input through four parallel combs into two series all-passes: Schroeder's reverb.",
                                   std::nullopt, {"reverb", "comb", "allpass"}),
          std::move(s).done()};
}

}  // namespace factory

// Builds all the presets anew on each call. The list follows the order numbers upwards, but
// several presets share a number, so the number alone does not fix a position. A new builder has
// no effect until it is added here, and its stem must differ from the others because it names a
// file.
inline std::vector<FactoryPreset> factory_presets() {
  using namespace factory;
  std::vector<FactoryPreset> out;
  out.push_back(init());
  out.push_back(demo());
  out.push_back(first_pluck());
  out.push_back(glass_pad());
  out.push_back(subgrid());
  // The one builder called twice: first the saw version, "acid-line", then the pulse version,
  // "acid-squelch". Both carry order 4, so their sequence here is what puts the plain line first.
  out.push_back(acid(false));
  out.push_back(acid(true));
  out.push_back(modulation());
  out.push_back(bell_jar());
  out.push_back(trim());
  out.push_back(depth());
  out.push_back(tin_hat());
  out.push_back(auto_mix());
  out.push_back(fogbank());
  out.push_back(grown_mixer());
  out.push_back(scatter_arp());
  out.push_back(switch_demo());
  out.push_back(echo_chamber());
  out.push_back(filters());
  out.push_back(shaper());
  out.push_back(pitch_keyboard());
  out.push_back(play_head());
  out.push_back(sequencer());
  out.push_back(step_curve());
  out.push_back(note_row());
  out.push_back(clip());
  out.push_back(living());
  out.push_back(arp());
  out.push_back(rubber_bass());
  out.push_back(karplus_string());
  out.push_back(feedback_fm());
  out.push_back(bank());
  out.push_back(fdn_reverb());
  out.push_back(random_trill());
  out.push_back(dust_perc());
  out.push_back(euclid_melody());
  out.push_back(evolving_ambient());
  out.push_back(tide_pool());
  out.push_back(four_on_floor());
  out.push_back(plucked_echo());
  out.push_back(kick_duck());
  out.push_back(ambient_to_groove());
  // Comes last because it has no order number to place it among the others.
  out.push_back(schroeder_reverb());
  return out;
}

}  // namespace vesk::test
