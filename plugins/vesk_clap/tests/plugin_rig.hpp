/*
 * Makes one plug-in instance over the mini host and gives tests typed access to its main thread
 * side, core and extensions. The home, host and descriptor exist before the instance and, as the
 * destructor body destroys the plug-in first, outlive it. A failed `init` only clears
 * `initialised`; `main` and `core` dereference what it set up and must not be used then.
 */
#pragma once
// The rig of the plug-in shell's tests: one instance made in-process over the mini host, with a
// scratch home.

#include <gtest/gtest.h>

#include "core_rig.hpp"
#include "minihost.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_clap/main_thread.hpp"
#include "vesk_clap/plugin.hpp"

namespace vesk::clap::testing {

struct PluginRig {
  explicit PluginRig(PluginVariant variant = PluginVariant::Instrument, ShippedLookup shipped = shipped_init()) {
    describe(variant, descriptor);
    plugin = create_instance(host.record(), &descriptor.record, variant, std::move(shipped));
    initialised = plugin->init(plugin);
  }
  ~PluginRig() { plugin->destroy(plugin); }
  PluginRig(const PluginRig&) = delete;
  PluginRig& operator=(const PluginRig&) = delete;

  VeskMainThread& main() const { return *main_thread_of(plugin); }
  EditorCore& core() const { return *main().core; }
  template <class Ext>
  const Ext& ext(const char* id) const {
    const Ext* e = minihost::extension<Ext>(plugin, id);
    EXPECT_NE(e, nullptr) << id;
    return *e;
  }

  ScratchHome home;
  minihost::Host host;
  Descriptor descriptor;
  const abi::Plugin* plugin = nullptr;
  bool initialised = false;
};

}  // namespace vesk::clap::testing
