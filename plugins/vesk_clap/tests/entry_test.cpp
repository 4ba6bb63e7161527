// The entry and the factory, in-process and through the built library in the mini host.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plugin_rig.hpp"

extern "C" const vesk::clap::abi::Entry clap_entry;

namespace vesk::clap {
namespace {

using testing::ScratchHome;

std::vector<std::string> features_of(const abi::PluginDescriptor& d) {
  std::vector<std::string> out;
  for (const char* const* f = d.features; *f; ++f) out.emplace_back(*f);
  return out;
}

TEST(PluginEntry, TheEntryIsBuiltByTheFirstInitOrFactoryAndReleasedByTheLastDeinit) {
  EXPECT_EQ(clap_entry.clap_version.major, 1u);
  EXPECT_EQ(clap_entry.clap_version.minor, 2u);
  EXPECT_EQ(clap_entry.clap_version.revision, 2u);
  ASSERT_FALSE(entry::is_built());
  clap_entry.deinit();  // without an init: nothing
  EXPECT_FALSE(entry::is_built());

  // The factory asked before any init builds the entry, counted as one init.
  EXPECT_NE(clap_entry.get_factory("clap.plugin-factory"), nullptr);
  EXPECT_TRUE(entry::is_built());
  clap_entry.deinit();
  EXPECT_FALSE(entry::is_built());

  ASSERT_TRUE(clap_entry.init("/nowhere"));
  ASSERT_TRUE(clap_entry.init(nullptr));
  const void* factory = clap_entry.get_factory("clap.plugin-factory");
  clap_entry.deinit();
  EXPECT_TRUE(entry::is_built());
  EXPECT_EQ(clap_entry.get_factory("clap.plugin-factory"), factory);
  clap_entry.deinit();
  EXPECT_FALSE(entry::is_built());

  for (const char* id : {"clap.plugin-factory/2", "CLAP.PLUGIN-FACTORY", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(clap_entry.get_factory(id), nullptr) << (id ? id : "null");
  EXPECT_FALSE(entry::is_built());
}

TEST(PluginEntry, TheFactoryListsTheInstrumentThenTheEffectAndCreatesByExactId) {
  ScratchHome home;
  ASSERT_TRUE(clap_entry.init(""));
  const auto* f = static_cast<const abi::PluginFactory*>(clap_entry.get_factory("clap.plugin-factory"));
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->get_plugin_count(f), 2u);
  EXPECT_EQ(f->get_plugin_descriptor(f, 2), nullptr);
  const struct {
    const char* id;
    const char* name;
    std::vector<std::string> features;
  } expected[] = {{"com.dorvek.vesk", "Dorvek Vesk", {"instrument", "synthesizer", "stereo"}},
                  {"com.dorvek.vesk.fx", "Dorvek Vesk FX", {"audio-effect", "stereo"}}};
  for (uint32_t i = 0; i < 2; ++i) {
    const abi::PluginDescriptor& d = *f->get_plugin_descriptor(f, i);
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(d.clap_version.major * 100 + d.clap_version.minor * 10 + d.clap_version.revision, 122u);
    EXPECT_STREQ(d.id, expected[i].id);
    EXPECT_STREQ(d.name, expected[i].name);
    EXPECT_STREQ(d.version, "0.7.8");
    EXPECT_EQ(features_of(d), expected[i].features);
    EXPECT_STREQ(d.url, "");
    EXPECT_STREQ(d.manual_url, "");
    EXPECT_STREQ(d.support_url, "");
    EXPECT_GT(std::strlen(d.vendor), 0u);
    EXPECT_GT(std::strlen(d.description), 0u);
  }

  testing::PluginRig rig;  // for its host record
  const struct {
    const char* id;
    const char* creates;  // the descriptor's id, or none
  } asks[] = {{"com.dorvek.vesk", "com.dorvek.vesk"},
              {"com.dorvek.vesk.fx", "com.dorvek.vesk.fx"},
              {"COM.DORVEK.VESK.FX", nullptr},
              {"com.dorvek.vesk.fx ", nullptr},
              {"com.dorvek.ves", nullptr},
              {nullptr, nullptr}};
  for (const auto& ask : asks) {
    const abi::Plugin* p = f->create_plugin(f, rig.host.record(), ask.id);
    SCOPED_TRACE(ask.id ? ask.id : "null");
    if (!ask.creates) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->desc->id, ask.creates);
    p->destroy(p);  // never initialised
  }
  EXPECT_EQ(f->create_plugin(f, nullptr, "com.dorvek.vesk"), nullptr);
  clap_entry.deinit();
}

// The library as a host loads it.
TEST(PluginEntry, TheBuiltLibraryLoadsInTheMiniHostAndMakesBothVariants) {
  ScratchHome home;
  std::string error;
  auto library = minihost::Library::open(VESK_CLAP_PATH, &error);
  ASSERT_TRUE(library) << error;
  const abi::Entry& e = library->entry();
  EXPECT_TRUE(e.clap_version.major == 1 && e.clap_version.minor == 2 && e.clap_version.revision == 2);
  const abi::PluginFactory* f = library->factory();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->get_plugin_count(f), 2u);
  minihost::Host host;
  for (uint32_t i = 0; i < 2; ++i) {
    const abi::PluginDescriptor* d = f->get_plugin_descriptor(f, i);
    const abi::Plugin* p = f->create_plugin(f, host.record(), d->id);
    ASSERT_NE(p, nullptr) << d->id;
    ASSERT_TRUE(p->init(p)) << d->id;
    const auto* audio = minihost::extension<abi::PluginAudioPorts>(p, "clap.audio-ports");
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->count(p, true), i);  // the effect alone has an input
    const auto* params = minihost::extension<abi::PluginParams>(p, "clap.params");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->count(p), 8u);
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 256));
    p->destroy(p);  // active: deactivated first
  }
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  // The library furnished the scratch library when the first instance opened it.
  EXPECT_TRUE(std::filesystem::exists(home.dir)) << home.dir;
  EXPECT_FALSE(std::filesystem::is_empty(home.dir));
}

// The built library as a host plays it, for what qtractor does not do (its project's parameter
// values do not reach a CLAP plug-in): the host moves "Macro 1" while the instrument plays, saves
// the state, a second instance loads it and gives the same state back; a damaged state is refused
// with "invalid state payload" and the instance plays on.
TEST(PluginEntry, TheBuiltLibrarysStateKeepsAMovedKnobAndRefusesADamagedOne) {
  ScratchHome home;
  std::string error;
  auto library = minihost::Library::open(VESK_CLAP_PATH, &error);
  ASSERT_TRUE(library) << error;
  const abi::PluginFactory* f = library->factory();
  ASSERT_NE(f, nullptr);
  minihost::Host host;
  const char* id = f->get_plugin_descriptor(f, 0)->id;
  const auto make = [&] {
    const abi::Plugin* p = f->create_plugin(f, host.record(), id);
    EXPECT_TRUE(p && p->init(p) && p->activate(p, 48000.0, 1, 256) && p->start_processing(p));
    return p;
  };
  const auto state = [](const abi::Plugin* p) { return minihost::extension<abi::PluginState>(p, "clap.state"); };
  const auto macro_1 = [](const abi::Plugin* p) {
    double value = -1;
    EXPECT_TRUE(minihost::extension<abi::PluginParams>(p, "clap.params")->get_value(p, 0, &value));
    return value;
  };
  // A note held over eight blocks with the knob moved in the first; the peak of the last.
  const auto play = [](const abi::Plugin* p, std::optional<double> knob) {
    minihost::Audio audio(256, 2, 0);
    minihost::Events events;
    if (knob) events.param(0, *knob);
    events.note(abi::kNoteOn, 57, 0, 0.9);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(p->process(p, audio.process(events)), abi::kProcessContinue);
      events.clear();
    }
    return minihost::peak(audio.out[0]);
  };

  const abi::Plugin* first = make();
  ASSERT_NE(first, nullptr);
  EXPECT_GT(play(first, 0.7), 0.01f);
  EXPECT_NEAR(macro_1(first), 0.7, 1e-6);
  minihost::WriteStream saved;
  ASSERT_TRUE(state(first)->save(first, saved.stream()));
  EXPECT_NE(saved.bytes.find(R"("macro_values":[0.7,)"), std::string::npos) << saved.bytes;

  const abi::Plugin* second = make();
  ASSERT_NE(second, nullptr);
  minihost::ReadStream reopened(saved.bytes);
  ASSERT_TRUE(state(second)->load(second, reopened.stream()));
  EXPECT_NEAR(macro_1(second), 0.7, 1e-6);
  minihost::WriteStream again;
  ASSERT_TRUE(state(second)->save(second, again.stream()));
  EXPECT_EQ(again.bytes, saved.bytes);
  std::printf("state: %zu bytes saved, the same %zu bytes given back after loading, Macro 1 %.2f\n",
              saved.bytes.size(), again.bytes.size(), macro_1(second));

  std::string damaged = saved.bytes.substr(0, saved.bytes.size() / 2);
  minihost::ReadStream broken(damaged);
  EXPECT_FALSE(state(second)->load(second, broken.stream()));
  EXPECT_EQ(host.errors, std::vector<std::string>{"invalid state payload"});
  EXPECT_NEAR(macro_1(second), 0.7, 1e-6);
  EXPECT_GT(play(second, std::nullopt), 0.01f);
  first->destroy(first);
  second->destroy(second);
}

}  // namespace
}  // namespace vesk::clap
