/*
 * Checks how a knob's base value and a modulation amount combine into one value. A KnobSpec
 * becomes a KnobMap through KnobMap::of, and the map is then asked for one value at a time or for
 * a whole channel. The specs of knob_named and the rows of kTable are joined by name, and the same
 * rows drive both paths, so the two are held to the same numbers. map_channel reads the modulation
 * from its last span and writes the results over it, so expected values have to be kept apart.
 */
#include "vesk_node/input.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "dorvek_testkit/alloc_guard.hpp"

namespace vesk {
namespace {

// Fields not set here keep KnobSpec's defaults. The knee goes into taper_param, and the callers
// pass 0 for tapers other than LogToZero.
KnobSpec knob(Taper taper, float knee, float min, float max, Unit unit, ModScale scale) {
  KnobSpec k;
  k.taper = taper;
  k.taper_param = knee;
  k.min = min;
  k.max = max;
  k.unit = unit;
  k.mod_scale = scale;
  return k;
}

// One knob of each taper, and an octave knob whose natural travel is a fraction of its range.
const KnobSpec& knob_named(std::string_view name) {
  // Function statics keep the returned references valid after the call. Half of the range 0 to 8
  // is the travel, so a modulation of 1 adds 4 and takes 2 to 6.
  static const KnobSpec linear = knob(Taper::Linear, 0, 0, 8, Unit::None, ModScale::travel(0.5f));
  // 20480 is 20 times 1024, so the range spans ten octaves and a modulation of 1 takes 440 to
  // about 880.
  static const KnobSpec log = knob(Taper::Log, 0, 20, 20480, Unit::Hz, ModScale::natural(1));
  // A quarter of the range of 8 is 2 per unit of modulation. From 1, a modulation of 0.2 gives
  // 1.4, which rounds back to 1.
  static const KnobSpec stepped = knob(Taper::Stepped, 0, -4, 4, Unit::None, ModScale::travel(0.25f));
  // High in the range a unit doubles the value, 0.5 to about 1, yet a base of 0 can still be
  // lifted off zero, to about 0.00082.
  static const KnobSpec log_to_zero = knob(Taper::LogToZero, 0.001f, 0, 2, Unit::Amplitude, ModScale::natural(1));
  static const KnobSpec octaves = knob(Taper::Linear, 0, -2, 2, Unit::Octaves, ModScale::natural(1));
  if (name == "linear") return linear;
  if (name == "log") return log;
  if (name == "stepped") return stepped;
  if (name == "log_to_zero") return log_to_zero;
  // An unknown name ends up here too, so a misspelt name in a table row is checked against this
  // knob instead of being reported.
  return octaves;
}

struct Row {
  std::string_view knob;
  float base, modulation, value;
};

// Tapers × travels × modulations, bases inside and outside the range: the values the test rig's
// knob inputs carried before the rule moved here.
constexpr Row kTable[] = {
    {"linear", 2, 0, 2},
    {"linear", 2, 1, 6},
    {"linear", 2, -1, 0},
    {"linear", 2, 0.200000003, 2.79999995},
    {"linear", 2, 4, 8},
    {"linear", -1, 0, 0},
    {"linear", -1, 1, 4},
    {"linear", -1, -1, 0},
    {"linear", -1, 0.200000003, 0.800000012},
    {"linear", -1, 4, 8},
    {"linear", 9, 0, 8},
    {"linear", 9, 1, 8},
    {"linear", 9, -1, 4},
    {"linear", 9, 0.200000003, 8},
    {"linear", 9, 4, 8},
    {"log", 440, 0, 440},
    {"log", 440, 1, 880.000305},
    {"log", 440, -1, 220.000031},
    {"log", 440, 0.200000003, 505.427399},
    {"log", 440, 4, 7040.00488},
    {"log", 20, 0, 20},
    {"log", 20, 1, 40},
    {"log", 20, -1, 20},
    {"log", 20, 0.200000003, 22.9739666},
    {"log", 20, 4, 320},
    {"log", 30000, 0, 20480},
    {"log", 30000, 1, 20480},
    {"log", 30000, -1, 10240},
    {"log", 30000, 0.200000003, 20480},
    {"log", 30000, 4, 20480},
    {"stepped", 1, 0, 1},
    {"stepped", 1, 1, 3},
    {"stepped", 1, -1, -1},
    {"stepped", 1, 0.200000003, 1},
    {"stepped", 1, 4, 4},
    {"stepped", -2.4000001, 0, -2},
    {"stepped", -2.4000001, 1, -0},
    {"stepped", -2.4000001, -1, -4},
    {"stepped", -2.4000001, 0.200000003, -2},
    {"stepped", -2.4000001, 4, 4},
    {"stepped", 3, 0, 3},
    {"stepped", 3, 1, 4},
    {"stepped", 3, -1, 1},
    {"stepped", 3, 0.200000003, 3},
    {"stepped", 3, 4, 4},
    {"log_to_zero", 0.5, 0, 0.49999997},
    {"log_to_zero", 0.5, 1, 0.99999994},
    {"log_to_zero", 0.5, -1, 0.25000006},
    {"log_to_zero", 0.5, 0.200000003, 0.574349046},
    {"log_to_zero", 0.5, 4, 1.99999988},
    {"log_to_zero", 0.000500000024, 0, 0.000500000024},
    {"log_to_zero", 0.000500000024, 1, 0.00131111103},
    {"log_to_zero", 0.000500000024, -1, 0},
    {"log_to_zero", 0.000500000024, 0.200000003, 0.000664147025},
    {"log_to_zero", 0.000500000024, 4, 0.0104888892},
    {"log_to_zero", 0, 0, 0},
    {"log_to_zero", 0, 1, 0.000820734771},
    {"log_to_zero", 0, -1, 0},
    {"log_to_zero", 0, 0.200000003, 0.000164146943},
    {"log_to_zero", 0, 4, 0.0068760491},
    {"octaves", 0, 0, 0},
    {"octaves", 0, 1, 1},
    {"octaves", 0, -1, -1},
    {"octaves", 0, 0.200000003, 0.200000048},
    {"octaves", 0, 4, 2},
    {"octaves", 1.5, 0, 1.5},
    {"octaves", 1.5, 1, 2},
    {"octaves", 1.5, -1, 0.5},
    {"octaves", 1.5, 0.200000003, 1.70000005},
    {"octaves", 1.5, 4, 2},
    {"octaves", -3, 0, -2},
    {"octaves", -3, 1, -1},
    {"octaves", -3, -1, -2},
    {"octaves", -3, 0.200000003, -1.79999995},
    {"octaves", -3, 4, 2},
};

// EXPECT_FLOAT_EQ accepts a difference of up to four units in the last place.
TEST(KnobMap, TableOfTapersTravelsAndModulations) {
  for (const Row& r : kTable) {
    const KnobMap map = KnobMap::of(knob_named(r.knob));
    EXPECT_FLOAT_EQ(map.map(r.base, r.modulation), r.value) << r.knob << " base " << r.base << " mod " << r.modulation;
  }
}

TEST(KnobMap, ChannelGivesTheFrameByFrameValuesAndAllocatesNothing) {
  // Runs of repeated bases and modulations exercise the reuse of the previous frame's result.
  for (std::string_view name : {"linear", "log", "stepped", "log_to_zero", "octaves"}) {
    std::vector<float> base, mod, want;
    for (const Row& r : kTable) {
      if (r.knob != name) continue;
      // Three equal frames in a row let the second and third repeat the inputs of the one before
      // them, while the step to the next row changes the modulation.
      for (int k = 0; k < 3; ++k) {
        base.push_back(r.base);
        mod.push_back(r.modulation);
        want.push_back(r.value);
      }
    }
    const KnobMap map = KnobMap::of(knob_named(name));
    {
      // The guard's scope holds just the channel call, because filling the vectors above does
      // allocate.
      dorvek::testkit::AllocGuard guard;
      map_channel(map, base, mod);
    }
    for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(mod[i], want[i]) << name << " frame " << i;
  }
}

TEST(KnobMap, EdgeCases) {
  // Built directly instead of from a spec: the last member is the travel as a fraction of the
  // range, so 1 of modulation adds 4 here.
  const KnobMap linear{Taper::Linear, 0, 0, 8, 0.5f};
  std::vector<float> base(4, 2.0f), mod(4, 1.0f);
  map_channel(linear, base, mod);
  EXPECT_EQ(mod, std::vector<float>(4, 6.0f));
  EXPECT_EQ(linear.map(2, 4), 8.0f);    // clamped to the travel
  EXPECT_EQ(linear.map(-5, 0), 0.0f);   // a base outside the range is clamped first
  // 12 is first brought to 8, then 4 is taken off. Clamping just the sum would give 8.
  EXPECT_EQ(linear.map(12, -1), 4.0f);
  const KnobMap stepped{Taper::Stepped, 0, -8, 8, 1};
  EXPECT_EQ(stepped.map(2.5f, 0), 3.0f);  // halves away from zero
  EXPECT_EQ(stepped.map(-2.5f, 0), -3.0f);
  // The shorter span counts; an empty one changes nothing.
  std::vector<float> longer(6, 0.0f);
  // Two bases against six frames: the first two become 2 and the other four keep their 0.
  map_channel(linear, std::span<const float>(base.data(), 2), longer);
  EXPECT_EQ(longer, (std::vector<float>{2, 2, 0, 0, 0, 0}));
  map_channel(linear, {}, longer);
  EXPECT_EQ(longer[2], 0.0f);
}

TEST(KnobMap, TravelPerUnitOfTheKnobsScale) {
  KnobSpec freq = knob(Taper::Log, 0, 20, 20480, Unit::Hz, ModScale::natural(1));
  EXPECT_FLOAT_EQ(KnobMap::of(freq).map(440, 0), 440);
  EXPECT_NEAR(KnobMap::of(freq).map(440, 1), 880, 1e-3);  // one unit is one octave
  // Two octaves down divides by four.
  EXPECT_NEAR(KnobMap::of(freq).map(440, -2), 110, 1e-3);
  EXPECT_FLOAT_EQ(KnobMap::of(freq).map(10000, 3), 20480);  // clamped to the travel
  KnobSpec cutoff = knob(Taper::Log, 0, 20, 20480, Unit::Hz, ModScale::natural(5));
  EXPECT_NEAR(KnobMap::of(cutoff).map(1000, 0.2f), 2000, 1e-2);  // natural 5: a fifth of a unit per octave
  KnobSpec track = knob(Taper::Linear, 0, 0, 1, Unit::None, ModScale::travel(1));
  EXPECT_FLOAT_EQ(KnobMap::of(track).map(0.5f, 0.25f), 0.75f);
}

}  // namespace
}  // namespace vesk
