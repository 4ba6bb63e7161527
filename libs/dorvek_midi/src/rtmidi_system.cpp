// The machine's MIDI service: the ALSA sequencer through RtMidi.
//
// An RtMidi object is one sequencer client with at most one open port, so an input or output
// "client" here is a lister, and every connection makes an RtMidi object of its own under the same
// client name. RtMidi throws from its constructors and, without an error callback, from its calls;
// each object gets a callback that keeps the last error text, and every call stays inside a catch,
// so the service's refusals come back as texts.

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <exception>

#include "alsa_names.hpp"
#include "dorvek_midi/system.hpp"

namespace dorvek::midi {

namespace {

constexpr unsigned kQueueSize = 1024;
constexpr const char* kSequencer = "/dev/snd/seq";

struct ErrorText {
  std::string last;
  static void keep(RtMidiError::Type type, const std::string& text, void* self) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
    static_cast<ErrorText*>(self)->last = text;
  }
};

template <class Rt>
std::vector<PortEntry> list_ports(Rt& rt) {
  std::vector<PortEntry> ports;
  try {
    const unsigned count = rt.getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      auto entry = entry_of(rt.getPortName(i));
      if (entry.id.empty()) entry.id = "#" + std::to_string(i);  // unreadable: its place in the list
      ports.push_back(std::move(entry));
    }
  } catch (const std::exception&) {
    // A listing that fails part way gives what it has.
  }
  return ports;
}

template <class Rt>
std::optional<unsigned> index_of(Rt& rt, std::string_view id) {
  const auto ports = list_ports(rt);
  for (unsigned i = 0; i < ports.size(); ++i)
    if (ports[i].id == id) return i;
  return std::nullopt;
}

// Makes an RtMidi object with its error callback set, or the text it threw.
template <class Rt>
Result<std::unique_ptr<Rt>, std::string> make(std::string_view client_name, ErrorText& errors) {
  // Without the sequencer's device RtMidi writes its refusal on standard error before it throws;
  // the same refusal comes back here without the line (a port watcher asks once a second).
  if (::access(kSequencer, R_OK | W_OK) != 0) {
    if constexpr (std::is_same_v<Rt, RtMidiIn>)
      return unexpected(std::string("MidiInAlsa::initialize: error creating ALSA sequencer client object."));
    else
      return unexpected(std::string("MidiOutAlsa::initialize: error creating ALSA sequencer client object."));
  }
  try {
    std::unique_ptr<Rt> rt;
    if constexpr (std::is_same_v<Rt, RtMidiIn>)
      rt = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, std::string(client_name), kQueueSize);
    else
      rt = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, std::string(client_name));
    rt->setErrorCallback(&ErrorText::keep, &errors);
    return rt;
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  } catch (...) {
    return unexpected(std::string("the MIDI service failed"));
  }
}

template <class Rt>
Result<Ok, std::string> open(Rt& rt, ErrorText& errors, std::string_view id, std::string_view connection_name) {
  try {
    const auto index = index_of(rt, id);
    if (!index) return unexpected(std::string("the port is no longer there"));
    errors.last.clear();
    rt.openPort(*index, std::string(connection_name));
    if (!rt.isPortOpen()) return unexpected(errors.last.empty() ? std::string("the port did not open") : errors.last);
    return ok;
  } catch (const std::exception& e) {
    return unexpected(std::string(e.what()));
  }
}

class RtInputConnection : public InputConnection {
 public:
  RtInputConnection(std::unique_ptr<ErrorText> errors, ReceiveStep step)
      : errors_(std::move(errors)), step_(std::move(step)) {}
  ~RtInputConnection() override {
    if (!rt_) return;
    try {
      rt_->cancelCallback();
      rt_->closePort();
    } catch (...) {
    }
  }
  std::unique_ptr<ErrorText> errors_;
  ReceiveStep step_;
  std::unique_ptr<RtMidiIn> rt_;  // destroyed first: its thread stops before the step goes

  static void receive(double timestamp, std::vector<unsigned char>* bytes, void* self) {
    if (bytes == nullptr) return;
    try {
      static_cast<RtInputConnection*>(self)->step_(timestamp, std::span<const std::uint8_t>(*bytes));
    } catch (...) {
      // A step that throws loses its message; the receiving thread goes on.
    }
  }
};

class RtOutputConnection : public OutputConnection {
 public:
  ~RtOutputConnection() override {
    if (!rt_) return;
    try {
      rt_->closePort();
    } catch (...) {
    }
  }
  Result<Ok, std::string> send(std::span<const std::uint8_t> bytes) override {
    try {
      errors_->last.clear();
      rt_->sendMessage(bytes.data(), bytes.size());
      if (!errors_->last.empty()) return unexpected(errors_->last);
      return ok;
    } catch (const std::exception& e) {
      return unexpected(std::string(e.what()));
    }
  }
  std::unique_ptr<ErrorText> errors_ = std::make_unique<ErrorText>();
  std::unique_ptr<RtMidiOut> rt_;
};

class RtInputClient : public InputClient {
 public:
  RtInputClient(std::string name, std::unique_ptr<ErrorText> errors, std::unique_ptr<RtMidiIn> rt)
      : name_(std::move(name)), errors_(std::move(errors)), rt_(std::move(rt)) {}
  std::vector<PortEntry> ports() override { return list_ports(*rt_); }
  std::optional<PortEntry> find(std::string_view id) override {
    for (auto& port : list_ports(*rt_))
      if (port.id == id) return port;
    return std::nullopt;
  }
  Result<std::unique_ptr<InputConnection>, std::string> connect(const PortEntry& port,
                                                                std::string_view connection_name, DropKinds drop,
                                                                ReceiveStep step) override {
    auto connection = std::make_unique<RtInputConnection>(std::make_unique<ErrorText>(), std::move(step));
    auto rt = make<RtMidiIn>(name_, *connection->errors_);
    if (!rt) return unexpected(rt.error());
    connection->rt_ = std::move(*rt);
    try {
      connection->rt_->ignoreTypes(drop.sysex, drop.timing, drop.active_sensing);
      connection->rt_->setCallback(&RtInputConnection::receive, connection.get());
    } catch (const std::exception& e) {
      return unexpected(std::string(e.what()));
    }
    auto opened = open(*connection->rt_, *connection->errors_, port.id, connection_name);
    if (!opened) return unexpected(opened.error());
    return std::unique_ptr<InputConnection>(std::move(connection));
  }

 private:
  std::string name_;
  std::unique_ptr<ErrorText> errors_;
  std::unique_ptr<RtMidiIn> rt_;
};

class RtOutputClient : public OutputClient {
 public:
  RtOutputClient(std::string name, std::unique_ptr<ErrorText> errors, std::unique_ptr<RtMidiOut> rt)
      : name_(std::move(name)), errors_(std::move(errors)), rt_(std::move(rt)) {}
  std::vector<PortEntry> ports() override { return list_ports(*rt_); }
  Result<std::unique_ptr<OutputConnection>, std::string> connect(const PortEntry& port,
                                                                 std::string_view connection_name) override {
    auto connection = std::make_unique<RtOutputConnection>();
    auto rt = make<RtMidiOut>(name_, *connection->errors_);
    if (!rt) return unexpected(rt.error());
    connection->rt_ = std::move(*rt);
    auto opened = open(*connection->rt_, *connection->errors_, port.id, connection_name);
    if (!opened) return unexpected(opened.error());
    return std::unique_ptr<OutputConnection>(std::move(connection));
  }

 private:
  std::string name_;
  std::unique_ptr<ErrorText> errors_;
  std::unique_ptr<RtMidiOut> rt_;
};

class RtMidiSystem : public MidiSystem {
 public:
  Result<std::unique_ptr<InputClient>, std::string> input_client(std::string_view client_name) override {
    auto errors = std::make_unique<ErrorText>();
    auto rt = make<RtMidiIn>(client_name, *errors);
    if (!rt) return unexpected(rt.error());
    return std::unique_ptr<InputClient>(
        std::make_unique<RtInputClient>(std::string(client_name), std::move(errors), std::move(*rt)));
  }
  Result<std::unique_ptr<OutputClient>, std::string> output_client(std::string_view client_name) override {
    auto errors = std::make_unique<ErrorText>();
    auto rt = make<RtMidiOut>(client_name, *errors);
    if (!rt) return unexpected(rt.error());
    return std::unique_ptr<OutputClient>(
        std::make_unique<RtOutputClient>(std::string(client_name), std::move(errors), std::move(*rt)));
  }
};

}  // namespace

MidiSystem& platform() {
  // Never destroyed: a thread still running as the program exits (a detached port watcher) may call
  // it while the static objects go.
  static RtMidiSystem* const system = new RtMidiSystem;
  return *system;
}

}  // namespace dorvek::midi
