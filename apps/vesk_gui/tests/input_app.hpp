// An application object whose audio runs on the machine's device layer, over a patch whose audio
// input feeds its output: what the JACK tests play through. A test file that needs more of it
// derives its own.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "gui_fixture.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_gui/app.hpp"

namespace vesk::gui::testing {

struct InputApp {
  ScratchHome home;
  editor::shell::SharedEditor shared{std::make_unique<editor::Editor>(patch(), nodes::shared_registry(), home.storage)};
  std::unique_ptr<App> app = App::base(shared, std::make_shared<GestureDeck>(), std::make_shared<Transport>(),
                                       nodes::shared_registry(), OpenPatch{});

  static GraphBuilder patch() {
    GraphBuilder b(nodes::shared_registry());
    const NodeId in = *b.add("audio_in");
    const NodeId out = *b.add("audio_out");
    EXPECT_TRUE(b.connect_in(kRootId, {in, "out"}, {out, "in"}).has_value());
    return b;
  }
};

}  // namespace vesk::gui::testing
