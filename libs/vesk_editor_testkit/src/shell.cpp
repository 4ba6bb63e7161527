#include "vesk_editor_testkit/shell.hpp"

#include <type_traits>
#include <utility>

#include "dorvek_serial/fatal.hpp"
#include "vesk_engine/compile/driver.hpp"
#include "vesk_engine/runtime/live.hpp"

namespace vesk::editor::testkit {

namespace {

class Discard final : public BlockSink {
 public:
  void after(const Plan&, size_t, size_t) noexcept override {}
};

}  // namespace

TestShell::TestShell(Editor& editor) {
  options_.sample_rate = editor.sample_rate;
  auto first = compile::compile_with(editor.builder.doc(), *editor.registry, options_, nullptr, editor.sample_store);
  if (!first) dorvek::fatal("the test shell's first plan: " + first.error().text());
  auto plan = std::make_unique<Plan>(std::move(*first));
  plan->macros = editor.macros;
  in_place_ = InPlace::of(*plan);
  core_ = std::make_unique<CallbackCore>(rings_, std::move(plan));
}

TestShell::~TestShell() {
  core_.reset();
  drain_returns(rings_);
  while (rings_.new_plans.pop()) {
  }
}

std::optional<std::string> TestShell::compile(Editor& editor) {
  auto plan = compile::compile_with(editor.builder.doc(), *editor.registry, options_, nullptr, editor.sample_store);
  if (!plan) return plan.error().text();
  auto next = std::make_unique<Plan>(std::move(*plan));
  in_place_ = InPlace::of(*next);
  if (!rings_.new_plans.push(next)) return std::string("the new-plan ring is full");
  return std::nullopt;
}

Batch TestShell::handle(Editor& editor) {
  std::vector<EditorEvent> events = editor.take_outbox();
  Batch batch;
  batch.events = events.size();
  bool recompile = false;
  auto pushed = [&](bool ok) { ok ? ++batch.sent : ++batch.dropped; };
  for (EditorEvent& event : events) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, EditorEvent::Recompile>) {
            recompile = true;
          } else if constexpr (std::is_same_v<T, EditorEvent::ParamValue>) {
            pushed(rings_.params.push(ParamWrite{ParamRef{e.node, ControlId{static_cast<uint16_t>(e.control)}}, e.value}));
          } else if constexpr (std::is_same_v<T, EditorEvent::EdgeDepth>) {
            pushed(rings_.amounts.push(AmountWrite{e.edge, e.amount}));
            // A cable the running plan has no gain for takes its depth at the next compile.
            if (!in_place_.edges.contains(e.edge)) recompile = true;
          } else if constexpr (std::is_same_v<T, EditorEvent::ArrayEdited>) {
            const ParamRef key{e.node, ControlId{static_cast<uint16_t>(e.array)}};
            if (auto edit = ArrayEdit::make(key, e.values)) pushed(rings_.arrays.push(std::move(*edit)));
            else recompile = true;  // longer than one message holds: the compile carries it
          } else if constexpr (std::is_same_v<T, EditorEvent::MacroValue>) {
            if (e.slot < MacroBank::kSlots) {
              editor.macros->set(static_cast<size_t>(e.slot), e.value);
              ++batch.sent;
            }
          } else if constexpr (std::is_same_v<T, EditorEvent::ToggleTransport>) {
            ++batch.toggles;
          } else if constexpr (std::is_same_v<T, EditorEvent::OpenPatch>) {
            batch.open_patch = std::move(e.path);
          } else if constexpr (std::is_same_v<T, EditorEvent::Status> || std::is_same_v<T, EditorEvent::StatusWarning>) {
            batch.statuses.push_back(std::move(e.text));
          }
        },
        event.value);
  }
  if (recompile) {
    batch.compile_error = compile(editor);
    batch.compiled = !batch.compile_error;
  }
  drain_returns(rings_);
  return batch;
}

void TestShell::render(size_t frames) {
  Discard sink;
  core_->render(frames, nullptr, sink);
}

}  // namespace vesk::editor::testkit
