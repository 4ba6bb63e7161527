// The render job: which patch a render target names, what the job copies of the running patch,
// and that building one (or failing to) leaves the session as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agent_rig.hpp"
#include "vesk_agent/render.hpp"
#include "vesk_editor/editor.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_shipped/presets.hpp"

namespace vesk::agent {
namespace {

using testing::AgentRig;
namespace fs = std::filesystem;

// A patch file of `blocks` sine oscillators, with macro start values when given.
void write_patch(const fs::path& path, size_t blocks, std::optional<std::array<float, 8>> macros = std::nullopt,
                 std::string name = "bench test") {
  // The helper returns void because ASSERT_TRUE leaves through a plain return. A failure in here
  // ends the helper, not the test that called it.
  GraphBuilder b(nodes::shared_registry());
  for (size_t i = 0; i < blocks; ++i) ASSERT_TRUE(b.add("sine_osc"));
  PatchMeta meta;
  meta.name = std::move(name);
  // When this is empty, a render of the file reports eight zeros and gives no macro warning, as
  // the Plain case below checks.
  meta.macro_values = macros;
  // An ofstream does not create missing folders, so the folder has to exist before the file is
  // opened.
  fs::create_directories(path.parent_path());
  // The stream is a temporary that closes at the end of this statement, so the text is on its way
  // to the file before a test asks for it.
  std::ofstream(path) << encode_patch_with_meta(b.doc(), b.history(), meta);
}

// The session as a render must leave it: the document's text, the history position, the journal.
struct Session {
  std::string text;
  size_t position;
  size_t journal;
  // Equality covers all three fields, so a history position that moved while the text stayed the
  // same still counts as a change.
  bool operator==(const Session&) const = default;
};
// The journal is reduced to its entry count: an added entry shows, an entry rewritten in place
// would not.
Session session_of(const AgentRig& rig) { return {rig.text(), rig.position(), rig.service->journal.entries.size()}; }

TEST(RenderJob, DefaultWithSpacesIsTheLoadedPatchAndCaseMatters) {
  AgentRig rig;
  rig.add("sine_osc");
  // Absent, empty and padded spellings all mean the loaded patch. The last one is padded with an
  // ideographic space and a tab, so trimming has to know Unicode white space and not just ASCII.
  for (std::optional<std::string_view> instance : {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
                                                   std::optional<std::string_view>{" default "},
                                                   std::optional<std::string_view>{"\u3000default\t"}}) {
    auto job = rig.service->render_job(instance);
    ASSERT_TRUE(job) << job.error().message;
    EXPECT_TRUE(job->warnings.empty());
    EXPECT_EQ(*job->target.document, rig.doc());
    EXPECT_EQ(job->target.macros, (std::array<float, 8>{}));
    // Compared by address: the job points at the rig's own registry, which therefore has to
    // outlive the job.
    EXPECT_EQ(job->registry, &rig.reg);
  }
  const Session before = session_of(rig);
  auto capital = rig.service->render_job("Default");
  ASSERT_FALSE(capital);
  // A backward search from position 0 can match at the start only, so a result of 0 means the
  // message begins with this text. The preset names that follow are left open, since they depend
  // on the shipped catalog.
  EXPECT_EQ(capital.error().message.rfind("no instance \"Default\" \u2014 the loaded patch (1 node(s)) is addressed as "
                                          "\"default\" (or by omitting the field); presets: ",
                                          0),
            0u)
      << capital.error().message;
  EXPECT_NE(capital.error().message.find("; or give a .veskpatch path (a preset name is matched first, and anything "
                                         "left containing a separator or ending in .veskpatch is read as a file)."),
            std::string::npos);
  EXPECT_EQ(session_of(rig), before);
}

TEST(RenderJob, AnEmptyCatalogSaysNothingIsSaved) {
  // The text is built directly, without a service, because the factory catalog that the next test
  // requires is not empty.
  EXPECT_EQ(no_instance_text("x", 0, {}),
            "no instance \"x\" \u2014 the loaded patch (0 node(s)) is addressed as \"default\" (or by omitting the "
            "field); nothing is saved on the preset shelf; or give a .veskpatch path (a preset name is matched first, "
            "and anything left containing a separator or ending in .veskpatch is read as a file).");
}

TEST(RenderJob, AFactoryPresetBeatsAUsersOfTheSameName) {
  AgentRig rig;
  const std::vector<presets::PresetInfo> factory = presets::catalog();
  ASSERT_FALSE(factory.empty());
  const std::string name = factory.front().name;
  // Opened on the rig's storage, so that the file written below lands on the shelf the service
  // searches.
  auto library = userlib::UserLibrary::open(rig.storage);
  ASSERT_TRUE(library);
  // The user's has a node count the factory's has not.
  write_patch(library->documents(LibraryKind::presets).dir / (name + ".veskpatch"), 3, std::nullopt, name);

  const Session before = session_of(rig);
  auto job = rig.service->render_job(name);
  ASSERT_TRUE(job) << job.error().message;
  // This check is fatal because warnings[0] is read next, and indexing an empty vector is
  // undefined.
  ASSERT_FALSE(job->warnings.empty());
  EXPECT_EQ(job->warnings[0].rfind("rendered preset \"" + name + "\" (factory, ", 0), 0u) << job->warnings[0];
  // The prefix above leaves the node count open. A count of 3 would mean that the user's file was
  // rendered.
  EXPECT_EQ(job->warnings[0].find("3 node(s)"), std::string::npos);
  EXPECT_FALSE(job->target.samples.folder);  // a factory preset has no folder of its own
  EXPECT_EQ(session_of(rig), before);
}

TEST(RenderJob, AUsersPresetAppliesItsMacroStartValuesAndSaysSo) {
  AgentRig rig;
  auto library = userlib::UserLibrary::open(rig.storage);
  ASSERT_TRUE(library);
  const fs::path shelf = library->documents(LibraryKind::presets).dir;
  // The non-zero values sit in slots 0, 2 and 3, so a shifted or reversed copy would not compare
  // equal below.
  write_patch(shelf / "Knobs.veskpatch", 2, std::array<float, 8>{0.5f, 0, 1, 0.25f, 0, 0, 0, 0}, "Knobs");
  write_patch(shelf / "Plain.veskpatch", 3, std::nullopt, "Plain");

  auto knobs = rig.service->render_job("Knobs");
  ASSERT_TRUE(knobs) << knobs.error().message;
  ASSERT_EQ(knobs->warnings.size(), 2u);
  EXPECT_EQ(knobs->warnings[0],
            "rendered preset \"Knobs\" (yours, 2 node(s)), not the loaded patch \u2014 the session's document, history "
            "and journal are untouched");
  // Whole values print with one decimal, so 0 appears as 0.0, while 0.25 keeps both its digits.
  EXPECT_EQ(knobs->warnings[1],
            "\"Knobs\" carries macro start values [0.5, 0.0, 1.0, 0.25, 0.0, 0.0, 0.0, 0.0], and they were applied for "
            "this render as a host applies them on a preset load \u2014 `load_preset` deliberately does not, so the "
            "same preset can sound different loaded than rendered");
  EXPECT_EQ(knobs->target.macros, (std::array<float, 8>{0.5f, 0, 1, 0.25f, 0, 0, 0, 0}));
  // The folder follows the file that was rendered, while the library root stays that of the user
  // library.
  EXPECT_EQ(knobs->target.samples.folder, shelf);
  EXPECT_EQ(knobs->target.samples.library_root, library->root);

  auto plain = rig.service->render_job("Plain");
  ASSERT_TRUE(plain) << plain.error().message;
  // Without start values there is nothing more to announce, so the warning about the source stands
  // alone.
  EXPECT_EQ(plain->warnings.size(), 1u);
  EXPECT_EQ(plain->target.macros, (std::array<float, 8>{}));
}

TEST(RenderJob, PatchFilesByPath) {
  AgentRig rig;
  const fs::path dir = rig.home.path / "songs";
  write_patch(dir / "b.veskpatch", 4);
  const Session before = session_of(rig);
  // A folder part and no extension, or another extension: read with the patch extension.
  for (const std::string& name : {(dir / "b").string(), (dir / "b.txt").string(), (dir / "b.veskpatch").string()}) {
    // All three spellings lead to one file: "b" gains the extension, and "b.txt" has its own
    // replaced, although no b.txt was written.
    auto job = rig.service->render_job(name);
    ASSERT_TRUE(job) << name << ": " << job.error().message;
    ASSERT_EQ(job->warnings.size(), 1u);
    EXPECT_EQ(job->warnings[0], "rendered the patch file " + (dir / "b.veskpatch").string() +
                                    " (4 node(s)), not the loaded patch \u2014 the session is untouched");
    EXPECT_EQ(job->target.samples.folder, dir);
  }
  // A bare file name with another extension is neither a preset nor a path.
  auto bare = rig.service->render_job("b.txt");
  ASSERT_FALSE(bare);
  // The name has no separator and does not end in .veskpatch, so it is never tried as a file.
  EXPECT_EQ(bare.error().message.rfind("no instance \"b.txt\" \u2014 the loaded patch (0 node(s))", 0), 0u);

  auto missing = rig.service->render_job((dir / "gone").string());
  ASSERT_FALSE(missing);
  // The message names the path that was tried, extension included. The reason in the parentheses
  // can differ between platforms, so this check stops at the opening one and the next resumes at
  // the closing one.
  EXPECT_EQ(missing.error().message.rfind("no instance \"" + (dir / "gone").string() + "\": can't read " +
                                              (dir / "gone.veskpatch").string() + " (",
                                          0),
            0u)
      << missing.error().message;
  EXPECT_NE(missing.error().message.find("). A path selects a patch FILE; a library preset is selected by its name "
                                         "instead."),
            std::string::npos);

  // This is well-formed JSON with a number where the nodes belong, so the file opens and the
  // failure comes from reading it as a patch.
  std::ofstream(dir / "bad.veskpatch") << "{\"nodes\": 3}";
  auto bad = rig.service->render_job((dir / "bad").string());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind((dir / "bad.veskpatch").string() + " is not a valid patch: ", 0), 0u)
      << bad.error().message;
  // One comparison covers the three renders and the three refusals above.
  EXPECT_EQ(session_of(rig), before);
}

TEST(RenderJob, WithoutAnEditorTheOfflineStatesTravelAndTheTransportIsACopy) {
  AgentRig rig;
  const NodeId a = rig.add("sine_osc");
  const NodeId b = rig.add("saw_osc");
  // The later block is listed first, so the order expected below has to come from the job. The
  // entry that says "not muted" must travel as well.
  rig.service->offline_launches.muted = {{b, true}, {a, false}};
  rig.service->offline_launches.patterns = {{a, 2}};
  rig.service->offline_launches.launches = {Launch::off(a), Launch{LaunchTarget::of_tag("drums"), LaunchState::on(), {}, false}};
  rig.service->offline_transport().set_bpm(97.3f);
  rig.service->offline_transport().set_time_signature(3, 4);
  rig.service->offline_macros[2] = 0.75f;

  auto job = rig.service->render_job(std::nullopt);
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(job->mutes, (std::vector<std::pair<NodeId, bool>>{{a, false}, {b, true}}));  // in node order
  EXPECT_EQ(job->patterns, (std::vector<std::pair<NodeId, uint32_t>>{{a, 2}}));
  EXPECT_EQ(job->launches, rig.service->offline_launches.launches);
  EXPECT_EQ(job->target.macros[2], 0.75f);
  ASSERT_TRUE(job->transport);
  EXPECT_EQ(job->transport->bpm(), 97.3f);
  EXPECT_EQ(job->transport->time_signature().numerator, 3);
  // A different address here and the tempo change below together show a copy: 60 BPM on the
  // session's transport leaves the job at 97.3.
  EXPECT_NE(job->transport.get(), &rig.service->offline_transport());
  rig.service->offline_transport().set_bpm(60);
  EXPECT_EQ(job->transport->bpm(), 97.3f);
}

// A host whose editor is a real one: the job asks it for the session's mutes and patterns and
// carries no offline launches.
class EditorFake final : public DocumentHost {
 public:
  // The editor is held by reference and not owned, so it has to outlive this host and the service
  // built on it.
  EditorFake(std::shared_ptr<HeadlessHost> inner, editor::Editor& editor) : inner_(std::move(inner)), editor_(editor) {}
  // Document calls go to the wrapped host, so the patch is the rig's while the session states come
  // from the editor.
  std::unique_ptr<DocGuard> document() override { return inner_->document(); }
  void replace_document(GraphBuilder b, PatchMeta m, std::optional<fs::path> f, std::string s) override {
    inner_->replace_document(std::move(b), std::move(m), std::move(f), std::move(s));
  }
  std::optional<fs::path> document_dir() override { return inner_->document_dir(); }
  std::shared_ptr<GestureDeck> gesture_deck() override { return nullptr; }
  std::shared_ptr<Transport> transport() override { return transport_; }
  std::shared_ptr<MacroBank> macros() override { return nullptr; }
  std::optional<RecordArmSetting> record_arm() override { return std::nullopt; }
  bool set_record_arm(RecordArmSetting) override { return false; }
  std::optional<LaunchQuantize> launch_quantize() override { return std::nullopt; }
  bool set_launch_quantize(LaunchQuantize) override { return false; }
  std::shared_ptr<LinkHandle> link() override { return nullptr; }
  std::shared_ptr<OscHandle> osc() override { return nullptr; }
  bool macro_turned(size_t, float) override { return false; }
  bool with_bindings(const std::function<void(midi::ActiveBindings&)>&) override { return false; }
  // The action runs before the call returns, and true reports that it ran.
  bool with_editor(const std::function<void(editor::Editor&)>& action) override {
    action(editor_);
    return true;
  }
  std::shared_ptr<Transport> transport_ = std::make_shared<Transport>();

 private:
  std::shared_ptr<HeadlessHost> inner_;
  editor::Editor& editor_;
};

TEST(RenderJob, WithAnEditorTheSessionStatesComeFromIt) {
  AgentRig rig;
  const NodeId a = rig.add("sine_osc");
  // The editor has an empty graph of its own. The node lives in the rig's document, and its id
  // serves here as the key of the mute and the pattern.
  editor::Editor editor(GraphBuilder(rig.reg), rig.reg, rig.storage);
  editor.launch_landed(a, true);
  editor.pattern_landed(a, 1);
  auto host = std::make_shared<EditorFake>(rig.host, editor);
  host->transport_->set_bpm(140);
  auto service = GridService::on(host, rig.storage, rig.reg);
  // The offline states contradict the editor on purpose: they hold a launch, and they call the
  // node unmuted where the editor has it muted. A job that read them would fail the checks below.
  service->offline_launches.launches = {Launch::off(a)};
  service->offline_launches.muted = {{a, false}};

  auto job = service->render_job("default");
  ASSERT_TRUE(job) << job.error().message;
  EXPECT_EQ(job->mutes, (std::vector<std::pair<NodeId, bool>>{{a, true}}));
  EXPECT_EQ(job->patterns, (std::vector<std::pair<NodeId, uint32_t>>{{a, 1}}));
  EXPECT_TRUE(job->launches.empty());
  EXPECT_EQ(job->transport->bpm(), 140.0f);
}

}  // namespace
}  // namespace vesk::agent
