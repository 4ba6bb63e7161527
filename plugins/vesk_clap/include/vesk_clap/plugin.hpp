#pragma once
// One plug-in instance as the host sees it: the CLAP plug-in record over the instance's shared
// state and main-thread object, its extensions (params, latency, note ports, audio ports, state,
// preset load, GUI, timer support) and its activation. Created inactive by the factory; `init` builds the two halves
// around the default patch; destroying an active instance deactivates it first.
//
// While active the instance holds its audio processor, which renders the patch in the process
// call (processor.hpp).

#include "vesk_clap/clap_abi.hpp"
#include "vesk_clap/entry.hpp"
#include "vesk_clap/gui.hpp"
#include "vesk_clap/main_thread.hpp"

namespace vesk::clap {

// A new instance of the variant for `host`, its default patch taken from `shipped` at `init`.
// Freed by its own `destroy`.
const abi::Plugin* create_instance(const abi::Host* host, const abi::PluginDescriptor* descriptor,
                                   PluginVariant variant, ShippedLookup shipped = shipped_init());

// The instance's main-thread object (none before a successful `init`): for tests and the window.
VeskMainThread* main_thread_of(const abi::Plugin* plugin);
VeskShared* shared_of(const abi::Plugin* plugin);
// The instance's window state (made at the first call; none before `init`), and a new one whose
// views `maker` makes (tests: a view without a display).
gui::PluginGui* gui_of(const abi::Plugin* plugin);
void use_view_maker(const abi::Plugin* plugin, gui::ViewMaker maker);
// The instance's audio processor while it is active, else none (tests).
class VeskAudioProcessor;
VeskAudioProcessor* processor_of(const abi::Plugin* plugin);

}  // namespace vesk::clap
