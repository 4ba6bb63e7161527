/*
 * Names categories, signals and tapers, and maps knob travel t in 0..1 to a parameter value and
 * back. taper_span works out the logarithmic part, which the longer overloads of taper_value and
 * taper_invert take ready-made and the shorter ones compute per call. A span fits only the taper,
 * param, min and max it was made from.
 */
#include "vesk_node/vocab.hpp"

#include <algorithm>
#include <cmath>

#include "vesk_node/dsp_math.hpp"
#include "vesk_node/units.hpp"

namespace vesk {

std::string_view category_name(Category c) {
  switch (c) {
    case Category::NoteIo: return "Note I/O";
    case Category::Oscillator: return "Oscillator";
    case Category::Phase: return "Phase";
    case Category::Lfo: return "LFO";
    case Category::Envelope: return "Envelope";
    case Category::Filter: return "Filter";
    case Category::Shaper: return "Shaper";
    case Category::Delay: return "Delay";
    case Category::Level: return "Level";
    case Category::Mix: return "Mix";
    case Category::Math: return "Math";
    case Category::Logic: return "Logic";
    case Category::Random: return "Random";
    case Category::Pitch: return "Pitch";
    case Category::Display: return "Display";
    case Category::Io: return "I/O";
    case Category::Structure: return "Structure";
  }
  return "";
}

// Only categories whose display name differs from the enumerator's spelling need a case here.
std::string_view category_debug(Category c) {
  switch (c) {
    case Category::NoteIo: return "NoteIo";
    case Category::Lfo: return "Lfo";
    case Category::Io: return "Io";
    default: return category_name(c);
  }
}

// Any has no text of its own, so callers must handle an empty result.
std::optional<std::string_view> signal_text(Signal s) {
  switch (s) {
    case Signal::Any: return std::nullopt;
    case Signal::Audio: return "audio";
    case Signal::Control: return "control";
    case Signal::Phase: return "phase";
    case Signal::Pitch: return "pitch";
    case Signal::Gate: return "gate";
  }
  return std::nullopt;
}

std::string_view taper_name(Taper t) {
  switch (t) {
    case Taper::Linear: return "linear";
    case Taper::Log: return "log";
    case Taper::Stepped: return "stepped";
    case Taper::LogToZero: return "log_to_zero";
  }
  return "linear";
}

float taper_span(Taper taper, float param, float min, float max) {
  switch (taper) {
    // Log needs min and max above 0, and the span is the range in octaves. LogToZero measures from
    // the knee in param instead, so min may be 0.
    case Taper::Log: return dsp::log2(max / min);
    case Taper::LogToZero: return dsp::log2(max / param);
    case Taper::Linear:
    case Taper::Stepped: break;
  }
  return 0.0f;
}

float taper_value(Taper taper, float param, float t, float min, float max) {
  return taper_value(taper, param, t, min, max, taper_span(taper, param, min, max));
}

float taper_value(Taper taper, float param, float t, float min, float max, float span) {
  switch (taper) {
    case Taper::Linear: return min + t * (max - min);
    // From 20 to 20480 the span is 10, so t = 0.5 gives 20 * 2^5 = 640.
    case Taper::Log: return min * dsp::exp2(t * span);
    case Taper::Stepped: return units::round_half_away(min + t * (max - min));
    case Taper::LogToZero: {
      const float k = param;
      // The first tenth of travel runs straight from min to k and the rest exponentially to max;
      // both pieces meet at k. With min 0, k 1 and max 16, t = 0.55 gives 2^(0.5 * 4) = 4.
      if (t < 0.1f) return min + t * (k - min) / 0.1f;
      return k * dsp::exp2(((t - 0.1f) / 0.9f) * span);
    }
  }
  return min;
}

float taper_invert(Taper taper, float param, float value, float min, float max) {
  return taper_invert(taper, param, value, min, max, taper_span(taper, param, min, max));
}

float taper_invert(Taper taper, float param, float value, float min, float max, float span) {
  const float v = std::clamp(value, min, max);
  float t = 0.0f;
  switch (taper) {
    case Taper::Linear:
    case Taper::Stepped: t = (v - min) / (max - min); break;
    case Taper::Log: t = dsp::log2(v / min) / span; break;
    case Taper::LogToZero: {
      const float k = param;
      // v is already at least min, so when k equals min this strict test skips the division by k -
      // min.
      if (v < k) t = 0.1f * (v - min) / (k - min);
      else t = 0.1f + 0.9f * dsp::log2(v / k) / span;
      break;
    }
  }
  // A degenerate range (min == max) gives no number: the knob sits at the bottom of its travel.
  if (std::isnan(t)) return 0.0f;
  return std::clamp(t, 0.0f, 1.0f);
}

std::string Granularity::describe() const {
  switch (kind) {
    case Kind::Any: return "at any block size";
    case Kind::WholeBlock: return "once per block, on the whole block";
    case Kind::AtLeast: return "on at least " + std::to_string(frames) + " frames at a time";
  }
  return "at any block size";
}

}  // namespace vesk
