#pragma once
// Sampler blocks over a scratch home with a user library: WAV files written where the tests want
// them, and the outbox read back by kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dorvek_testkit/wav_file.hpp"
#include "editor_fixture.hpp"

namespace vesk::editor::test {

using dorvek::testkit::write_pcm16_wav;
// A file of interleaved frames, its folders made.
inline void write_wav(const fs::path& path, uint32_t rate, uint16_t channels, const std::vector<float>& interleaved) {
  write_pcm16_wav(path, rate, channels, interleaved);
}

// A sine of `hz` for `frames` frames at `rate`, starting half a frame past a crossing.
inline std::vector<float> sine(float hz, uint32_t rate, size_t frames) {
  std::vector<float> x(frames);
  for (size_t i = 0; i < frames; ++i)
    x[i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * (double(i) + 0.5) / rate));
  return x;
}

// Clicks on every beat at `bpm` for `seconds`.
inline std::vector<float> click_loop(uint32_t rate, float bpm, float seconds) {
  std::vector<float> x(static_cast<size_t>(rate * seconds), 0.0f);
  const auto period = static_cast<size_t>(std::lround(rate * 60.0f / bpm));
  for (size_t start = 0; start < x.size(); start += period)
    for (size_t i = 0; i < 400 && start + i < x.size(); ++i)
      x[start + i] = std::sin(0.3f * float(i)) * std::exp(-float(i) / 80.0f) * 0.9f;
  return x;
}

inline std::vector<float> noise(size_t frames) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> x(frames);
  for (float& v : x) v = d(gen);
  return x;
}

// An editor whose user library is a scratch folder; blocks added in its top grid.
struct SamplerRig {
  QuietEnv env;
  Scratch scratch;
  std::unique_ptr<Editor> e = editor_on(home_at(scratch.path / "home"));

  SamplerRig() { e->user_library = userlib::UserLibrary{scratch.path / "library", e->storage}; }

  fs::path shelf() const { return e->user_library->dir(LibraryKind::samples); }
  // A mono WAV onto the library's samples shelf as `name`.wav.
  fs::path shelve(const std::string& name, const std::vector<float>& mono, uint32_t rate = 48000) {
    const fs::path path = shelf() / (name + ".wav");
    write_wav(path, rate, 1, mono);
    return path;
  }
  NodeId add(std::string_view kind, std::string_view name) {
    const NodeId id = *e->builder.add_node_at(e->current_scope(), kind, Pos{});
    EXPECT_TRUE(e->builder.apply(cmd::Rename{id, std::string(name)}).has_value());
    return id;
  }
  uint16_t slot_of(std::string_view kind) const { return e->registry->samples(kind).front().control; }
  const SampleRef* held(NodeId node) const {
    return e->builder.doc().node(node)->sample(ControlId{slot_of(e->builder.doc().node(node)->kind)});
  }
  SampleRef named(std::string name) const {
    SampleRef ref;
    ref.name = std::move(name);
    return ref;
  }
  const SampleViewMap& views() const { return dynamic_cast<const SampleViewMap&>(*e->sample_views); }
  size_t position() const { return e->builder.history_position(); }
  std::string last_label() const { return e->builder.history().entry(e->builder.history_position())->label; }
};

// Counts whole rebuilds of the views.
struct WholeRebuilds final : SampleViews {
  size_t cleared = 0;
  void rebuild(NodeId, uint16_t, const SampleRef*, WaveView) override {}
  void clear() override { ++cleared; }
};

template <class E>
std::vector<E> all_of(const std::vector<EditorEvent>& events) {
  std::vector<E> out;
  for (const EditorEvent& event : events)
    if (const auto* v = std::get_if<E>(&event.value)) out.push_back(*v);
  return out;
}

inline std::vector<std::string> status_texts(const std::vector<EditorEvent>& events) {
  std::vector<std::string> out;
  for (const EditorEvent& event : events) {
    if (const auto* s = std::get_if<EditorEvent::Status>(&event.value)) out.push_back(s->text);
    if (const auto* w = std::get_if<EditorEvent::StatusWarning>(&event.value)) out.push_back("! " + w->text);
  }
  return out;
}

}  // namespace vesk::editor::test
