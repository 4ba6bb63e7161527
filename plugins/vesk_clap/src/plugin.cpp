/*
 * Exposes the plug-in to a CLAP host as a table of C functions that find their Instance through
 * plugin_data. create_instance allocates the Instance and fills the table, init builds the shared
 * state and the main-thread object, activate adds the audio processor, and deactivate and destroy
 * undo this in reverse. Calls that need the main-thread object go through ready and do nothing or
 * fail before init, while those that describe fixed facts such as ports use of alone.
 * get_extension hands out constant tables whose functions forward to the ports, params, state,
 * preset and window code.
 */
#include "vesk_clap/plugin.hpp"

#include <cmath>
#include <cstring>
#include <memory>

#include "vesk_clap/gui.hpp"
#include "vesk_clap/ports.hpp"
#include "vesk_clap/preset_load.hpp"
#include "vesk_clap/processor.hpp"

namespace vesk::clap {

namespace {

// Owns what belongs to one plug-in instance. The host holds a pointer to the embedded plugin
// member, so the Instance must stay at its address until destroy deletes it. shared stands before
// main, which uses it, because members are destroyed in reverse order.
struct Instance {
  abi::Plugin plugin{};
  const abi::Host* host = nullptr;
  PluginVariant variant = PluginVariant::Instrument;
  ShippedLookup shipped;
  std::unique_ptr<VeskShared> shared;
  std::unique_ptr<VeskMainThread> main;
  // Set from a successful activate until deactivate; its presence is the test for being active.
  std::unique_ptr<VeskAudioProcessor> active;
  // The window state, made at the first GUI call; it goes before the main-thread object.
  std::unique_ptr<gui::PluginGui> gui;
};

Instance* of(const abi::Plugin* p) { return p ? static_cast<Instance*>(p->plugin_data) : nullptr; }
// The instance once `init` succeeded.
Instance* ready(const abi::Plugin* p) {
  Instance* i = of(p);
  return i && i->main ? i : nullptr;
}

// Builds a HostCalls from the stored host, since init must be able to log before a main-thread
// object exists.
void log_error(const Instance& i, const std::string& text) { HostCalls{i.host}.log_error(text); }

// ---- Lifecycle ----

bool init(const abi::Plugin* p) {
  Instance* i = of(p);
  // A second init after a successful one fails and leaves the existing objects alone.
  if (!i || i->main) return false;
  i->shared = VeskShared::for_variant(i->variant);
  auto made = VeskMainThread::create(i->host, *i->shared, i->shipped);
  if (!made) {
    log_error(*i, made.error());
    // Puts the instance back to its state before the call, so that init may be tried again.
    i->shared.reset();
    return false;
  }
  i->main = std::move(*made);
  return true;
}

void deactivate(const abi::Plugin* p) {
  Instance* i = ready(p);
  if (!i || !i->active) return;
  // Moving active out leaves it null, so a repeated deactivate returns early.
  VeskAudioProcessor::deactivate(std::move(i->active), *i->main);
}

void destroy(const abi::Plugin* p) {
  Instance* i = of(p);
  if (!i) return;
  // Covers an instance that is still active: its processor hands the audio halves back to main, so
  // main must still exist. The window state goes next because it works on main, and shared goes
  // last.
  deactivate(p);
  i->gui.reset();
  i->main.reset();
  i->shared.reset();
  delete i;
}

bool activate(const abi::Plugin* p, double sample_rate, uint32_t, uint32_t max_frames) {
  Instance* i = ready(p);
  if (!i) return false;
  if (i->active) {
    log_error(*i, kAlreadyActive);
    return false;
  }
  // Written as a negated comparison so that a not-a-number fails too; infinity passes the first
  // test and is caught by the second.
  if (!(sample_rate > 0.0) || !std::isfinite(sample_rate)) {
    log_error(*i, "the host offered no sample rate — the plug-in stays inactive");
    return false;
  }
  auto made = VeskAudioProcessor::activate(*i->main, sample_rate, max_frames);
  if (!made) {
    log_error(*i, made.error());
    return false;
  }
  i->active = std::move(*made);
  return true;
}

// CLAP has no failure for stopping or resetting; starting fails while inactive.
bool start_processing(const abi::Plugin* p) {
  const Instance* i = ready(p);
  return i && i->active;
}
void stop_processing(const abi::Plugin*) {}
void reset(const abi::Plugin*) {}

abi::ProcessStatus process(const abi::Plugin* p, const abi::Process* process) {
  Instance* i = of(p);
  if (!i || !i->active || !process) return abi::kProcessError;
  const auto status = i->active->process(*process);
  if (status) return *status;
  // The error is a plain C string, so it reaches the log without a std::string being built.
  HostCalls{i->host}.log_error(status.error());
  return abi::kProcessError;
}

void on_main_thread(const abi::Plugin* p) {
  if (Instance* i = ready(p)) i->main->on_main_thread();
}

// ---- Extensions ----

const abi::PluginAudioPorts kAudioPorts{
    [](const abi::Plugin* p, bool in) -> uint32_t {
      // Needs the variant alone, which create_instance sets, so the ports can be listed before
      // init.
      const Instance* i = of(p);
      return i ? ports::audio_count(i->variant, in) : 0;
    },
    [](const abi::Plugin* p, uint32_t index, bool in, abi::AudioPortInfo* info) {
      const Instance* i = of(p);
      return i && ports::audio_get(i->variant, index, in, info);
    }};

const abi::PluginNotePorts kNotePorts{
    [](const abi::Plugin* p, bool in) -> uint32_t { return of(p) ? ports::note_count(in) : 0; },
    [](const abi::Plugin* p, uint32_t index, bool in, abi::NotePortInfo* info) {
      return of(p) && ports::note_get(index, in, info);
    }};

const abi::PluginParams kParams{
    [](const abi::Plugin* p) -> uint32_t { return of(p) ? params::kCount : 0; },
    [](const abi::Plugin* p, uint32_t index, abi::ParamInfo* info) { return of(p) && params::get_info(index, info); },
    [](const abi::Plugin* p, abi::Id id, double* value) {
      // The bank comes with the shared state that init makes, so reading a value needs ready,
      // unlike the count and the descriptions.
      const Instance* i = ready(p);
      return i && params::get_value(*i->shared->host_bank, id, value);
    },
    [](const abi::Plugin* p, abi::Id id, double value, char* display, uint32_t size) {
      return of(p) && params::value_to_text(id, value, display, size);
    },
    [](const abi::Plugin* p, abi::Id id, const char* display, double* value) {
      return of(p) && params::text_to_value(id, display, value);
    },
    [](const abi::Plugin* p, const abi::InputEvents* in, const abi::OutputEvents* out) {
      Instance* i = ready(p);
      if (!i) return;
      // While active, the processor's flush also writes the running plan's macros and sends queued
      // macro moves to the host. While inactive there is no plan, so the host's bank alone is
      // written.
      if (i->active)
        i->active->flush(in, out);
      else
        params::flush(*i->shared->host_bank, in);
    }};

const abi::PluginLatency kLatency{[](const abi::Plugin* p) -> uint32_t {
  Instance* i = ready(p);
  return i ? i->main->latency() : 0;
}};

const abi::PluginState kState{
    [](const abi::Plugin* p, const abi::OutputStream* stream) {
      Instance* i = ready(p);
      return i && i->main->save(stream);
    },
    [](const abi::Plugin* p, const abi::InputStream* stream) {
      Instance* i = ready(p);
      return i && i->main->load(stream);
    }};

const abi::PluginPresetLoad kPresetLoad{
    [](const abi::Plugin* p, uint32_t location_kind, const char* location, const char* load_key) {
      Instance* i = ready(p);
      if (!i) return false;
      if (std::optional<std::string> failed = preset_load::from_location(*i->main, location_kind, location, load_key)) {
        log_error(*i, *failed);
        return false;
      }
      return true;
    }};

// ---- The window ----

gui::PluginGui* window_of(const abi::Plugin* p) {
  Instance* i = ready(p);
  if (!i) return nullptr;
  // Made on first use and then kept, so that create, set_scale and set_parent work on one object.
  if (!i->gui) i->gui = std::make_unique<gui::PluginGui>(*i->main);
  return i->gui.get();
}

// A GUI operation's failure into the host's log; whether it succeeded.
bool answer(const abi::Plugin* p, const std::optional<std::string>& failed) {
  if (!failed) return true;
  if (Instance* i = of(p)) log_error(*i, *failed);
  return false;
}

const abi::PluginGui kGui{
    [](const abi::Plugin* p, const char* api, bool floating) { return of(p) && gui::is_api_supported(api, floating); },
    [](const abi::Plugin* p, const char** api, bool* floating) {
      if (!of(p) || !api || !floating) return false;
      *api = abi::kWindowApiX11;
      *floating = false;
      return true;
    },
    [](const abi::Plugin* p, const char* api, bool floating) {
      gui::PluginGui* g = window_of(p);
      return g && answer(p, g->create(api, floating));
    },
    [](const abi::Plugin* p) {
      // Uses ready and not window_of, so that destroying a window that was never made does not
      // make one. The PluginGui object itself stays for a later create.
      if (Instance* i = ready(p); i && i->gui) i->gui->destroy();
    },
    [](const abi::Plugin* p, double scale) {
      gui::PluginGui* g = window_of(p);
      return g && g->set_scale(scale);
    },
    [](const abi::Plugin* p, uint32_t* width, uint32_t* height) {
      // The size is constant, so it can be answered before a window exists.
      if (!of(p) || !width || !height) return false;
      *width = gui::kWidth;
      *height = gui::kHeight;
      return true;
    },
    [](const abi::Plugin*) { return false; },
    [](const abi::Plugin*, abi::GuiResizeHints* hints) {
      if (hints) *hints = abi::GuiResizeHints{false, false, false, 1, 1};
      return false;
    },
    [](const abi::Plugin*, uint32_t*, uint32_t*) { return false; },
    // Fixed-size: nothing changes, and the host is told so in its answer alone.
    [](const abi::Plugin* p, uint32_t, uint32_t) { return of(p) != nullptr; },
    [](const abi::Plugin* p, const abi::Window* window) {
      gui::PluginGui* g = window_of(p);
      return g && answer(p, g->set_parent(window));
    },
    [](const abi::Plugin*, const abi::Window*) { return false; },
    [](const abi::Plugin*, const char*) {},
    [](const abi::Plugin* p) {
      Instance* i = ready(p);
      return i && i->gui && i->gui->show();
    },
    [](const abi::Plugin* p) {
      Instance* i = ready(p);
      return i && i->gui && i->gui->hide();
    }};

const abi::PluginTimerSupport kTimerSupport{[](const abi::Plugin* p, abi::Id timer) {
  if (Instance* i = ready(p); i && i->gui) i->gui->on_timer(timer);
}};

const void* get_extension(const abi::Plugin* p, const char* id) {
  if (!of(p) || !id) return nullptr;
  // Compares the text and not the pointer, since the host's id string may live at another address
  // than the constant.
  const std::string_view asked(id);
  if (asked == abi::kExtParams) return &kParams;
  if (asked == abi::kExtLatency) return &kLatency;
  if (asked == abi::kExtNotePorts) return &kNotePorts;
  if (asked == abi::kExtAudioPorts) return &kAudioPorts;
  if (asked == abi::kExtState) return &kState;
  // Both ids lead to the same table, so a host that asks under either one gets preset loading.
  if (asked == abi::kExtPresetLoad || asked == abi::kExtPresetLoadCompat) return &kPresetLoad;
  if (asked == abi::kExtGui) return &kGui;
  if (asked == abi::kExtTimerSupport) return &kTimerSupport;
  return nullptr;
}

}  // namespace

// Gives the host a heap object that destroy deletes, so the host must call destroy even when init
// has failed.
const abi::Plugin* create_instance(const abi::Host* host, const abi::PluginDescriptor* descriptor,
                                   PluginVariant variant, ShippedLookup shipped) {
  auto* i = new Instance;
  i->host = host;
  i->variant = variant;
  i->shipped = std::move(shipped);
  i->plugin.desc = descriptor;
  i->plugin.plugin_data = i;
  i->plugin.init = &init;
  i->plugin.destroy = &destroy;
  i->plugin.activate = &activate;
  i->plugin.deactivate = &deactivate;
  i->plugin.start_processing = &start_processing;
  i->plugin.stop_processing = &stop_processing;
  i->plugin.reset = &reset;
  i->plugin.process = &process;
  i->plugin.get_extension = &get_extension;
  i->plugin.on_main_thread = &on_main_thread;
  return &i->plugin;
}

VeskMainThread* main_thread_of(const abi::Plugin* plugin) {
  Instance* i = ready(plugin);
  return i ? i->main.get() : nullptr;
}

VeskAudioProcessor* processor_of(const abi::Plugin* plugin) {
  Instance* i = ready(plugin);
  // Null while inactive. The pointer is valid only until the next deactivate or destroy.
  return i ? i->active.get() : nullptr;
}

// Makes the window state if it is not there yet, as the host's own window calls do.
gui::PluginGui* gui_of(const abi::Plugin* plugin) { return window_of(plugin); }

void use_view_maker(const abi::Plugin* plugin, gui::ViewMaker maker) {
  Instance* i = ready(plugin);
  if (!i) return;
  // The old window state is destroyed before the new one is built; the assignment alone would have
  // both alive for a moment.
  i->gui.reset();
  i->gui = std::make_unique<gui::PluginGui>(*i->main, std::move(maker));
}

VeskShared* shared_of(const abi::Plugin* plugin) {
  Instance* i = of(plugin);
  return i ? i->shared.get() : nullptr;
}

}  // namespace vesk::clap
