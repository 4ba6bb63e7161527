// The settings window in the main window's frame: its snapshots refreshed, and what one frame of
// it asked for applied to the running application.

#include <utility>

#include "vesk_editor/editor.hpp"
#include "vesk_editor/editor/library.hpp"
#include "vesk_gui/app.hpp"
#include "vesk_gui/config.hpp"
#include "vesk_gui/midi.hpp"
#include "vesk_gui/midi_clock.hpp"
#include "vesk_gui/settings.hpp"
#include "vesk_shipped/shipped.hpp"

namespace vesk::gui {

namespace {

// Carries what the settings window decided into the running application, one frame at a time. The
// callback set by install_settings refreshes the snapshots in Settings, draws the dialog, then
// passes the resulting DeviceChange to apply_device_change. That function updates Settings, writes
// the config and calls the SettingsHosts, whose app-backed version looks its service up in App on
// each call and does nothing when it is absent. Editor state is reached through the shared lock,
// which is taken for short scopes and not held while the dialog draws.
class AppHosts final : public SettingsHosts {
 public:
  explicit AppHosts(App& app) : app_(app) {}

  void restart_audio() override { app_.restart_audio(); }

  std::optional<std::string> reopen_input(const Choice& device) override {
    audio::Audio* audio = app_.audio();
    // With no audio running there is nothing to reopen and nothing to report; the caller has
    // already stored the choice.
    if (audio == nullptr) return std::nullopt;
    audio->change_input_device(device);
    std::optional<std::string> notice = audio->take_input_notice();
    // No input open (none on the top grid, or none that opens): its status says so again.
    if (!notice && !audio->input_name()) notice = audio->input_status();
    return notice;
  }

  void clock_port(const Choice& port) override {
    if (audio::Audio* audio = app_.audio()) audio->midi_clock().set_port(port);
  }
  void midi_channels(const std::vector<midi::MidiChannel>& rows) override {
    if (audio::Audio* audio = app_.audio(); audio && audio->midi()) audio->midi()->set_channels(rows);
  }

  std::optional<std::string> link_enabled(bool on) override {
    const std::shared_ptr<link::LinkSync>& host = app_.link_host();
    if (!host) return std::nullopt;
    host->set_enabled(on);
    // Read after the switch, so the line handed back for the status bar describes the state that
    // followed it.
    return host->status().line();
  }

  std::optional<std::string> osc_enabled(bool on) override {
    const std::shared_ptr<osc::OscIn>& host = app_.osc_host();
    if (!host) return std::nullopt;
    host->set_enabled(on);
    return host->status().line();
  }

  std::optional<std::string> osc_port(uint16_t port) override {
    const std::shared_ptr<osc::OscIn>& host = app_.osc_host();
    if (!host) return std::nullopt;
    host->set_port(port);
    return host->status().line();
  }

  bool mcp_enabled(bool on) override {
    mcp::McpHost* host = app_.mcp_host();
    if (host == nullptr) return false;
    // The host is applied again only when the value really differs, but true comes back either
    // way. The caller takes true as leave to write the config, so a choice equal to the running
    // state is still saved; false means no host, and nothing is written.
    if (host->enabled() != on) {
      host->set_enabled(on);
      host->apply();
    }
    return true;
  }

  bool mcp_port(uint16_t port) override {
    mcp::McpHost* host = app_.mcp_host();
    if (host == nullptr) return false;
    if (host->port() != port) {
      host->set_port(port);
      host->apply();
    }
    return true;
  }

  bool mcp_tools(const std::vector<std::string>& tools) override {
    mcp::McpHost* host = app_.mcp_host();
    if (host == nullptr) return false;
    host->set_tools(tools);
    return true;
  }

  bool link_offset_ms(double ms) override {
    const std::shared_ptr<link::LinkSync>& host = app_.link_host();
    if (!host) return false;
    host->set_offset_ms(ms);
    return true;
  }

 private:
  App& app_;
};

// Gathers the four device settings that are written to the config together. Since a change to one
// of them writes all four, the new value has to be in Settings before this is called.
change::Devices devices_of(const Settings& s) {
  return change::Devices{s.output_device, s.input_device, s.midi_clock_out, s.midi_channel};
}

// Adds up the rows of all five binding lists: 2 mappings, 1 launch and 1 take with no OSC or
// randomize rows count as 4.
uint64_t rows_of(const midi::MidiMap& map) {
  return map.mapping.size() + map.launch.size() + map.osc.size() + map.randomize.size() + map.take.size();
}

}  // namespace

// The hosts keep a plain reference to the app, so they must not be used after it is gone.
std::unique_ptr<SettingsHosts> app_hosts(App& app) { return std::make_unique<AppHosts>(app); }

void refresh_settings(App& app, Settings& settings) {
  // Each snapshot is emptied when its host is missing, so the window can't go on showing the
  // status of a service that is no longer there.
  if (const mcp::McpHost* host = app.mcp_host()) settings.mcp = host->status();
  else settings.mcp.reset();
  if (const std::shared_ptr<link::LinkSync>& host = app.link_host()) settings.link = host->status();
  else settings.link.reset();
  const std::shared_ptr<osc::OscIn>& osc_host = app.osc_host();
  if (osc_host) settings.osc = osc_host->status();
  else settings.osc.reset();
  // One lock covers the OSC rows, the labels and the row count, so they all describe the same
  // moment of the editor. It is held to the end of the function.
  auto editor = app.shared().lock();
  if (osc_host) settings.osc_rows = osc::rows_for_settings(editor->bindings.cut(), editor->builder.doc(), *editor->registry);
  else settings.osc_rows.clear();
  settings.osc_learn_label = editor->osc_learn_label();
  settings.bindings_label = editor->bindings.label();
  settings.set_named = editor->bindings.name().has_value();
  settings.binding_rows = rows_of(editor->bindings.cut());
}

void apply_device_change(App& app, Settings& settings, const DeviceChange& change, SettingsHosts& hosts) {
  const storage::Storage& storage = settings.storage;
  // Binding-set actions, then the shelves counted again (a set saved as a new name is listed).
  if (change.bindings) {
    {
      // The inner block ends the lock before the shelves are recounted.
      auto editor = app.shared().lock();
      switch (change.bindings->kind) {
        case BindingAction::Kind::Load: (void)editor->load_bindings_named(change.bindings->name); break;
        case BindingAction::Kind::Save: editor->save_bindings(); break;
        case BindingAction::Kind::SaveAs: editor->open_bindings_save_prompt(); break;
        case BindingAction::Kind::ClearStale: (void)editor->clear_stale_bindings(); break;
      }
    }
    settings.recount();
  }
  if (change.output) {
    // Settings first, then the config, then the device: devices_of reads the new value from
    // Settings, and the choice is on record whatever the restart brings.
    settings.output_device = *change.output;
    write_config(storage, devices_of(settings));
    hosts.restart_audio();
  }
  if (change.input) {
    settings.input_device = *change.input;
    write_config(storage, devices_of(settings));
    if (std::optional<std::string> notice = hosts.reopen_input(*change.input)) app.set_status(std::move(*notice));
  }
  if (change.clock_out) {
    settings.midi_clock_out = *change.clock_out;
    write_config(storage, devices_of(settings));
    hosts.clock_port(*change.clock_out);
  }
  if (change.midi_channel) {
    // Here the change only tells that the rows were edited; the rows themselves are taken from
    // Settings, both for the config and for the host.
    write_config(storage, devices_of(settings));
    hosts.midi_channels(settings.midi_channel);
  }
  if (change.link_enabled) {
    if (std::optional<std::string> line = hosts.link_enabled(*change.link_enabled)) app.set_status(std::move(*line));
  }
  if (change.link_offset_ms) (void)hosts.link_offset_ms(*change.link_offset_ms);
  if (change.osc_enabled) {
    if (std::optional<std::string> line = hosts.osc_enabled(*change.osc_enabled)) app.set_status(std::move(*line));
  }
  if (change.osc_port) {
    if (std::optional<std::string> line = hosts.osc_port(*change.osc_port)) app.set_status(std::move(*line));
  }
  // The editor's OSC binding rows and learn.
  if (change.osc_unbind) app.shared().lock()->unbind_osc(change.osc_unbind->first, change.osc_unbind->second);
  // Cancel is handled before the two starts below, so a learn begun in the same frame is not
  // cleared by it.
  if (change.osc_learn_cancel) app.shared().lock()->clear_osc_learn();
  if (change.osc_learn_transport) {
    editor::OscLearnTarget target;
    target.kind = editor::OscLearnTarget::Kind::Transport;
    // The cast checks nothing: the number in the change must already be one of the Verb values.
    target.verb = static_cast<editor::OscLearnTarget::Verb>(*change.osc_learn_transport);
    app.shared().lock()->start_osc_learn(target);
  }
  if (change.osc_learn_take) {
    editor::OscLearnTarget target;
    target.kind = editor::OscLearnTarget::Kind::Take;
    app.shared().lock()->start_osc_learn(target);
  }
  // The MCP server: switched, moved or re-tiered when the host differs; the setting written either way.
  if (change.mcp_enabled && hosts.mcp_enabled(*change.mcp_enabled))
    write_config(storage, change::McpSwitch{*change.mcp_enabled});
  if (change.mcp_port && hosts.mcp_port(*change.mcp_port)) write_config(storage, change::McpPort{*change.mcp_port});
  if (change.mcp_tools && hosts.mcp_tools(*change.mcp_tools)) write_config(storage, change::McpTiers{*change.mcp_tools});
  // A new library root: the editor opens its library there.
  if (std::exchange(settings.root_changed, false)) {
    {
      auto editor = app.shared().lock();
      (void)editor::attach_user_library(*editor, shipped::factory());
    }
    app.set_status("library root is " + storage::shown(settings.library_root));
  }
}

void install_settings(App& app, std::unique_ptr<SettingsHosts> hosts) {
  auto window = std::make_shared<SettingsWindow>();
  // Without hosts of the caller's own, the app-backed ones are used. They are held by shared_ptr
  // because a lambda that captured a unique_ptr could not be copied.
  std::shared_ptr<SettingsHosts> shared_hosts = hosts ? std::move(hosts) : app_hosts(app);
  app.parts.settings = [window, shared_hosts](App& a) {
    Settings& s = *a.settings;
    if (!s.open) s.show();  // asked for through the application's flag
    refresh_settings(a, s);
    std::optional<AudioSnapshot> running;
    if (audio::Audio* audio = a.audio()) running = AudioSnapshot::of(*audio);
    // The audio snapshot is taken anew for each frame and stays empty when no audio runs.
    const DeviceChange change = window->dialog(s, std::move(running), a.dialogs);
    // Copied back after the dialog, which clears s.open when its window is closed or can't be
    // opened. Otherwise the application's flag would still ask for the window.
    a.settings_open = s.open;
    apply_device_change(a, s, change, *shared_hosts);
  };
}

}  // namespace vesk::gui
