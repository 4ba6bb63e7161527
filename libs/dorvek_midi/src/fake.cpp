/*
 * An in-memory MIDI system whose ports, refusals and traffic are set up and read back by its
 * caller. Clients and connections share one State through shared_ptr, so they stay usable after
 * the system object is gone. Input bytes go from send_from through the open links to each receive
 * step; output bytes go from a connection's send into a record per port, which sent_to reads.
 * State's lock guards the lists, while each input link has a second mutex for its running step,
 * and the code never holds both at once.
 */
#include "dorvek_midi/fake.hpp"

#include <algorithm>
#include <map>
#include <mutex>

namespace dorvek::midi {

namespace {

// Owned jointly by State's list, the connection and any send_from call in progress, so it outlives
// whichever lets go first.
struct InputLink {
  std::string port_id;
  std::string name;
  DropKinds drop;
  ReceiveStep step;
  std::mutex calling;  // held while the step runs; closing waits for it
  // Read and written only with calling held.
  bool open = true;
};

struct OutputLink {
  std::string port_id;
  std::string name;
};

}  // namespace

struct FakeMidiSystem::State {
  mutable std::mutex lock;
  std::vector<Port> inputs, outputs;
  std::string refuse;
  std::vector<std::string> clients;
  std::vector<std::shared_ptr<InputLink>> input_links;
  std::vector<std::shared_ptr<OutputLink>> output_links;
  // Keyed by port id, so several connections to one port add to the same record and it remains
  // after they close. The transparent comparison allows lookup by string_view without building a
  // string.
  std::map<std::string, std::vector<std::vector<std::uint8_t>>, std::less<>> sent;

  // The pointer goes into the vector, so it is good only while the caller holds lock: adding or
  // erasing a port may move the elements. With duplicate ids the first one wins.
  static const Port* find(const std::vector<Port>& ports, std::string_view id) {
    const auto it = std::find_if(ports.begin(), ports.end(), [&](const Port& p) { return p.id == id; });
    return it == ports.end() ? nullptr : &*it;
  }
  // Ports marked vanishes are listed too; they fail only later, at find or connect, like a device
  // unplugged after the listing.
  static std::vector<PortEntry> list(const std::vector<Port>& ports) {
    std::vector<PortEntry> out;
    for (const auto& p : ports) out.push_back({p.id, p.name});
    return out;
  }
};

namespace {

using State = FakeMidiSystem::State;

class FakeInputConnection : public InputConnection {
 public:
  FakeInputConnection(std::shared_ptr<State> state, std::shared_ptr<InputLink> link)
      : state_(std::move(state)), link_(std::move(link)) {}
  ~FakeInputConnection() override {
    {
      // Unlisting comes first, so later send_from calls no longer pick up this link. The inner
      // scope frees the state lock before the wait below; a step that itself uses the system could
      // otherwise never finish.
      std::lock_guard hold(state_->lock);
      std::erase(state_->input_links, link_);
    }
    // Waits for a step in progress, then marks the link closed for a send_from that copied it
    // earlier but has not reached it yet. Once the destructor returns, the step is not called
    // again. A step must not destroy its own connection, since this mutex is not recursive and its
    // thread already holds it.
    std::lock_guard calling(link_->calling);
    link_->open = false;
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<InputLink> link_;
};

class FakeOutputConnection : public OutputConnection {
 public:
  FakeOutputConnection(std::shared_ptr<State> state, std::shared_ptr<OutputLink> link)
      : state_(std::move(state)), link_(std::move(link)) {}
  ~FakeOutputConnection() override {
    std::lock_guard hold(state_->lock);
    std::erase(state_->output_links, link_);
  }
  Result<Ok, std::string> send(std::span<const std::uint8_t> bytes) override {
    std::lock_guard hold(state_->lock);
    if (!State::find(state_->outputs, link_->port_id)) return unexpected(std::string("the port is gone"));
    state_->sent[link_->port_id].emplace_back(bytes.begin(), bytes.end());
    return ok;
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<OutputLink> link_;
};

class FakeInputClient : public InputClient {
 public:
  explicit FakeInputClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::vector<PortEntry> ports() override {
    std::lock_guard hold(state_->lock);
    return State::list(state_->inputs);
  }
  std::optional<PortEntry> find(std::string_view id) override {
    std::lock_guard hold(state_->lock);
    const FakeMidiSystem::Port* port = State::find(state_->inputs, id);
    if (!port || port->vanishes) return std::nullopt;
    return PortEntry{port->id, port->name};
  }
  Result<std::unique_ptr<InputConnection>, std::string> connect(const PortEntry& entry,
                                                                std::string_view connection_name, DropKinds drop,
                                                                ReceiveStep step) override {
    std::lock_guard hold(state_->lock);
    const FakeMidiSystem::Port* port = State::find(state_->inputs, entry.id);
    if (!port || port->vanishes) return unexpected(std::string("no such port"));
    if (!port->refuse.empty()) return unexpected(port->refuse);
    auto link = std::make_shared<InputLink>();
    link->port_id = entry.id;
    link->name = std::string(connection_name);
    link->drop = drop;
    link->step = std::move(step);
    // The list gets a copy of the pointer and the connection takes the other, so both refer to the
    // same link and the destructor can erase it by pointer equality.
    state_->input_links.push_back(link);
    return std::unique_ptr<InputConnection>(std::make_unique<FakeInputConnection>(state_, std::move(link)));
  }

 private:
  std::shared_ptr<State> state_;
};

class FakeOutputClient : public OutputClient {
 public:
  explicit FakeOutputClient(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::vector<PortEntry> ports() override {
    std::lock_guard hold(state_->lock);
    return State::list(state_->outputs);
  }
  Result<std::unique_ptr<OutputConnection>, std::string> connect(const PortEntry& entry,
                                                                 std::string_view connection_name) override {
    std::lock_guard hold(state_->lock);
    const FakeMidiSystem::Port* port = State::find(state_->outputs, entry.id);
    if (!port || port->vanishes) return unexpected(std::string("no such port"));
    if (!port->refuse.empty()) return unexpected(port->refuse);
    auto link = std::make_shared<OutputLink>(OutputLink{entry.id, std::string(connection_name)});
    state_->output_links.push_back(link);
    return std::unique_ptr<OutputConnection>(std::make_unique<FakeOutputConnection>(state_, std::move(link)));
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

FakeMidiSystem::FakeMidiSystem() : state_(std::make_shared<State>()) {}
FakeMidiSystem::~FakeMidiSystem() = default;

void FakeMidiSystem::add_input(Port port) {
  std::lock_guard hold(state_->lock);
  state_->inputs.push_back(std::move(port));
}

void FakeMidiSystem::add_output(Port port) {
  std::lock_guard hold(state_->lock);
  state_->outputs.push_back(std::move(port));
}

// Only the port entry goes: links already open stay in input_links, so connections_on still names
// them and send_from still reaches them.
void FakeMidiSystem::remove_input(std::string_view id) {
  std::lock_guard hold(state_->lock);
  std::erase_if(state_->inputs, [&](const Port& p) { return p.id == id; });
}

// An empty text lifts the refusal. Clients handed out earlier are not affected, as the text is
// checked only when a client is requested.
void FakeMidiSystem::refuse_clients(std::string text) {
  std::lock_guard hold(state_->lock);
  state_->refuse = std::move(text);
}

void FakeMidiSystem::send_from(std::string_view id, std::span<const std::uint8_t> bytes, double timestamp) {
  std::vector<std::shared_ptr<InputLink>> links;
  {
    // Copies the matching links and frees the lock before any step runs, so that a step may call
    // back into the system, for example to send on an output.
    std::lock_guard hold(state_->lock);
    for (const auto& link : state_->input_links)
      if (link->port_id == id) links.push_back(link);
  }
  for (const auto& link : links) {
    std::lock_guard calling(link->calling);
    // Empty input has no status byte to test, so it skips the filter and reaches the step.
    if (!link->open || (!bytes.empty() && link->drop.drops(bytes[0]))) continue;
    link->step(timestamp, bytes);
  }
}

void FakeMidiSystem::send_from(std::string_view id, std::initializer_list<std::uint8_t> bytes, double timestamp) {
  send_from(id, std::span<const std::uint8_t>(bytes.begin(), bytes.size()), timestamp);
}

std::vector<std::vector<std::uint8_t>> FakeMidiSystem::sent_to(std::string_view id) const {
  std::lock_guard hold(state_->lock);
  const auto it = state_->sent.find(id);
  return it == state_->sent.end() ? std::vector<std::vector<std::uint8_t>>{} : it->second;
}

// Input connections come first, then outputs, each in the order they were opened.
std::vector<std::string> FakeMidiSystem::connections_on(std::string_view id) const {
  std::lock_guard hold(state_->lock);
  std::vector<std::string> names;
  for (const auto& link : state_->input_links)
    if (link->port_id == id) names.push_back(link->name);
  for (const auto& link : state_->output_links)
    if (link->port_id == id) names.push_back(link->name);
  return names;
}

std::vector<std::string> FakeMidiSystem::client_names() const {
  std::lock_guard hold(state_->lock);
  return state_->clients;
}

Result<std::unique_ptr<InputClient>, std::string> FakeMidiSystem::input_client(std::string_view name) {
  std::lock_guard hold(state_->lock);
  if (!state_->refuse.empty()) return unexpected(state_->refuse);
  // Recorded after the refusal check, so client_names lists granted requests only, with a repeated
  // name appearing once per request.
  state_->clients.emplace_back(name);
  return std::unique_ptr<InputClient>(std::make_unique<FakeInputClient>(state_));
}

Result<std::unique_ptr<OutputClient>, std::string> FakeMidiSystem::output_client(std::string_view name) {
  std::lock_guard hold(state_->lock);
  if (!state_->refuse.empty()) return unexpected(state_->refuse);
  state_->clients.emplace_back(name);
  return std::unique_ptr<OutputClient>(std::make_unique<FakeOutputClient>(state_));
}

}  // namespace dorvek::midi
