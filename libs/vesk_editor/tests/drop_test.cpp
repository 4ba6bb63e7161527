// Files dropped on the window: classifying and naming them, the plan over paths, pointer and
// editor state, its wording, the hover step with its preview data, carrying drops out on an editor
// with a scratch library, and copying files onto the samples shelf.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "samples_fixture.hpp"
#include "vesk_editor/editor/frame.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_editor/canvas/drop.hpp"

namespace vesk::editor::test::drops {
namespace {

using drop::DropKind;
using drop::DropPlan;

// Follows dropped files from their names to the blocks, shelf copies and status lines they end in.
// drop_plan looks at the paths, the pointer and the editor and picks one plan, whose say() gives
// the wording. hover_files and drop_files hand the files to the editor, and files_step then
// previews that plan or carries it out, so one of them has to come before the step. Results are
// read from the document, the history and the outbox. In this area, with no zoom or pan set, a
// cell is 36 points and cell 0 starts at 0.
const CanvasArea kArea{Rect{0, 0, 1280, 800}, Pos{0, 0}};

// SamplerRig is a base so that its editor and scratch folder exist before the member in and the
// constructor body use them. Tests start with the work marked saved and an empty outbox.
struct Drops : SamplerRig, ::testing::Test {
  fs::path in = scratch.path / "in";
  Drops() {
    fs::create_directories(in);
    e->mark_saved();
    e->take_outbox();
  }
  // 4800 frames at 48000 a second make 0.1 s in one channel, which the loader reports as 0.10 s
  // mono.
  fs::path wav(const std::string& name, size_t frames = 4800) {
    const fs::path path = in / name;
    write_wav(path, 48000, 1, sine(440.0f, 48000, frames));
    return path;
  }
  NodeId sampler_at(float x, float y) {
    const NodeId id = *e->builder.add_node_at(e->current_scope(), "sampler", Pos{x, y});
    // Marks the new block as saved, so a test that adds one still counts as having no unsaved
    // work.
    e->mark_saved();
    return id;
  }
  // Asks for the plan without carrying it out, so the paths need not exist.
  DropPlan plan(std::vector<fs::path> paths, std::optional<std::pair<float, float>> pointer) {
    return drop::drop_plan(*e, paths, pointer, kArea);
  }
  // Drops the files through the frame's step and gives the status lines it queued.
  std::vector<std::string> dropped(std::vector<fs::path> paths, std::optional<std::pair<float, float>> pointer) {
    drop::drop_files(*e, std::move(paths), pointer);
    // The files are taken up by this step, not by drop_files; a drop draws no preview.
    EXPECT_TRUE(drop::files_step(*e, kArea).shapes.empty());
    // Taking the outbox empties it, so the events are kept for tests that count recompiles or
    // sample changes after reading the lines.
    last = e->take_outbox();
    return status_texts(last);
  }
  std::vector<EditorEvent> last;  // what the last drop queued
  // In the document's own node order, which need not be left to right.
  std::vector<NodeId> samplers() const {
    std::vector<NodeId> out;
    for (const auto& [id, node] : e->builder.doc().nodes)
      if (node.kind == "sampler") out.push_back(id);
    return out;
  }
};

TEST(DropWords, FilesAreClassifiedByTheirExtensionInAnyCase) {
  // The split literal ends the hex escape: unsplit, the a of av would be read as a third hex
  // digit. A leading dot makes .wav a name without an extension, and a path ending in a slash has
  // no file name at all.
  const struct {
    fs::path path;
    DropKind kind;
  } cases[] = {
      {"/x/KICK.WAV", DropKind::Audio},       {"a.aif", DropKind::Audio},
      {"b.AIFF", DropKind::Audio},            {"c.flac", DropKind::Audio},
      {"d.mp3", DropKind::Audio},             {"take.Veskpatch", DropKind::Patch},
      {"riff.veskgesture", DropKind::Other},  {"seq.vesksequence", DropKind::Other},
      {"pads.veskbindings", DropKind::Other}, {"/x/folder/", DropKind::Other},
      {"README", DropKind::Other},            {"odd.w\xff" "av", DropKind::Other},
      {"kick.", DropKind::Other},             {".wav", DropKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(drop::classify(c.path), c.kind) << c.path;
}

TEST(DropWords, NamesAreListedWithCommasAndAFinalAnd) {
  const std::vector<std::string> abc = {"a", "b", "c"};
  EXPECT_EQ(drop::listed(std::span(abc).first(0)), "");
  EXPECT_EQ(drop::listed(std::span(abc).first(1)), "a");
  EXPECT_EQ(drop::listed(std::span(abc).first(2)), "a and b");
  EXPECT_EQ(drop::listed(abc), "a, b and c");
  // Empty for nothing ignored, so it can be appended to any line.
  EXPECT_EQ(drop::ignoring(std::span(abc).first(0)), "");
  EXPECT_EQ(drop::ignoring(std::span(abc).first(2)), " \u2014 ignoring a and b");
  EXPECT_EQ(drop::named("/x/y/kick.wav"), "kick.wav");
  // A trailing slash leaves std::filesystem an empty file name, so the last real part is used; a
  // bare root has none and is given whole.
  EXPECT_EQ(drop::named("/x/bass/"), "bass");
  EXPECT_EQ(drop::named("/"), "/");
  // The byte that is not UTF-8 becomes U+FFFD, so the name can be shown as text.
  EXPECT_EQ(drop::named("/x/k\xff.wav"), "k\ufffd.wav");
}

TEST(DropWords, EachPlanSaysWhatItWouldDo) {
  // A single file is named and several are counted; a shelf folder follows the shelf's name after
  // a dot, and a refusal says its reason as given.
  const struct {
    DropPlan plan;
    const char* said;
  } cases[] = {
      {DropPlan{DropPlan::Open{"/x/song.veskpatch", {"p2.veskpatch", "kick.wav"}}},
       "open song.veskpatch \u2014 ignoring p2.veskpatch and kick.wav"},
      {DropPlan{DropPlan::Import{{"/x/a.veskpatch", "/x/b.veskpatch"}, "", LibraryKind::presets, {}}},
       "import 2 patches onto presets"},
      {DropPlan{DropPlan::Import{{"/x/a.veskpatch"}, "bass", LibraryKind::patches, {"k.wav"}}},
       "import a.veskpatch onto patches \u00b7 bass \u2014 ignoring k.wav"},
      {DropPlan{DropPlan::LoadInto{"/x/kick.wav", {}, NodeId{3, 0}}}, "load kick.wav into this sampler"},
      {DropPlan{DropPlan::AddSamplers{{"/x/kick.wav"}, {}, Pos{}}}, "add a sampler playing kick.wav"},
      {DropPlan{DropPlan::AddSamplers{{"/a.wav", "/b.wav", "/c.wav"}, {"n.txt"}, Pos{}}},
       "add 3 samplers \u2014 ignoring n.txt"},
      {DropPlan{DropPlan::Refuse{"nothing to drop"}}, "nothing to drop"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.plan.say(), c.said);
}

TEST_F(Drops, ThePlanFollowsThePathsThePointerAndTheEditor) {
  const NodeId low = sampler_at(2, 2);
  const NodeId high = sampler_at(2, 2);  // stacked: drawn after `low`
  const NodeId lone = sampler_at(10, 2);
  const std::pair<float, float> over{2 * 36 + 10, 2 * 36 + 10};
  const fs::path song = "/x/song.veskpatch", p2 = "/x/p2.veskpatch", kick = "/x/kick.wav", snare = "/x/snare.wav",
                 notes = "/x/notes.txt";
  // Taken with nothing selected, for the plan further down that is made after the selection is
  // cleared.
  const Pos spawn = e->spawn_cell(kArea.rect, kArea.origin);

  // Open, in the order of patches, audio, others.
  EXPECT_EQ(plan({notes, song, kick, p2}, over), (DropPlan{DropPlan::Open{song, {"p2.veskpatch", "kick.wav", "notes.txt"}}}));
  // Over the stacked samplers: the one drawn last.
  EXPECT_EQ(plan({kick, notes, snare}, over), (DropPlan{DropPlan::LoadInto{kick, {"snare.wav", "notes.txt"}, high}}));
  // Over empty grid: the cell under the pointer, halves away from zero.
  EXPECT_EQ(plan({kick, snare}, std::pair{-18.0f, 53.0f}), (DropPlan{DropPlan::AddSamplers{{kick, snare}, {}, Pos{-1, 1}}}));
  // 17/36 is 0.47 and goes to 0, 18/36 is 0.5 and goes up to 1; just above, -18/36 goes to -1.
  EXPECT_EQ(plan({kick}, std::pair{17.0f, 18.0f}), (DropPlan{DropPlan::AddSamplers{{kick}, {}, Pos{0, 1}}}));
  // No pointer: the one selected sampler for one file; otherwise new samplers at the spawn cell.
  e->select_nodes(std::array{lone});
  EXPECT_EQ(plan({kick, notes}, std::nullopt), (DropPlan{DropPlan::LoadInto{kick, {"notes.txt"}, lone}}));
  // Two audio files don't go to the selected sampler: each gets a new one.
  EXPECT_EQ(plan({kick, snare}, std::nullopt).as<DropPlan::AddSamplers>()->files.size(), 2u);
  e->select_nodes(std::array{lone, low});
  // Read again while both are selected, so the expectation and the plan see the same selection.
  const Pos two_selected = e->spawn_cell(kArea.rect, kArea.origin);
  EXPECT_EQ(plan({kick}, std::nullopt), (DropPlan{DropPlan::AddSamplers{{kick}, {}, two_selected}}));
  e->select_nodes(std::span<const NodeId>{});
  EXPECT_EQ(plan({kick}, std::nullopt), (DropPlan{DropPlan::AddSamplers{{kick}, {}, spawn}}));
  // Nothing usable.
  EXPECT_EQ(plan({notes}, over), (DropPlan{DropPlan::Refuse{"notes.txt is not audio"}}));
  EXPECT_EQ(plan({notes, "/x/a.veskgesture"}, over), (DropPlan{DropPlan::Refuse{"notes.txt and a.veskgesture is not audio"}}));
  EXPECT_EQ(plan({}, over), (DropPlan{DropPlan::Refuse{"nothing to drop"}}));

  // The library browser open: patches are imported onto its shelf, audio and others ignored.
  shelf::open_library_browser(*e, LibraryKind::presets);
  // The pointer is over a sampler, yet kick.wav is not loaded into it: the open browser decides.
  EXPECT_EQ(plan({kick, song, notes, p2}, over),
            (DropPlan{DropPlan::Import{{song, p2}, "", LibraryKind::presets, {"kick.wav", "notes.txt"}}}));
  // A gestures filter gives a patch no shelf of its own, so the target becomes the patches shelf,
  // as it does with no filter.
  e->shelf_browser.shelf_filter = LibraryKind::gestures;
  EXPECT_EQ(plan({song}, over).as<DropPlan::Import>()->shelf, LibraryKind::patches);
  e->shelf_browser.shelf_filter.reset();
  EXPECT_EQ(plan({song}, over).as<DropPlan::Import>()->shelf, LibraryKind::patches);
  // …but not in its samples or gestures mode.
  e->shelf_browser.sample_target = lone;
  EXPECT_TRUE(plan({song}, over).as<DropPlan::Open>());
  // Cleared first, so that the gestures mode is what sends the plan back to Open.
  e->shelf_browser.sample_target.reset();
  e->shelf_browser.gestures = true;
  EXPECT_TRUE(plan({song}, over).as<DropPlan::Open>());

  // The guard's question open refuses everything.
  e->pending_swap = shelf::Swap{shelf::Swap::New{}};
  // Comes before the rest: without the question this file would load into the sampler under the
  // pointer.
  EXPECT_EQ(plan({kick}, over), (DropPlan{DropPlan::Refuse{"answer the save question first"}}));
}

TEST_F(Drops, HoveringQueuesEachWordingOnceAndGivesThePreview) {
  const NodeId target = sampler_at(2, 2);
  e->zoom = 1.5f;
  e->pan = {10.0f, 20.0f};
  // A canvas point p is drawn at pan + zoom × p: five points into the block at 72 gives 10 + 1.5 ×
  // 77 = 125.5 across and 135.5 down.
  const std::pair<float, float> over{10 + 1.5f * (2 * 36 + 5), 20 + 1.5f * (2 * 36 + 5)};
  const std::vector<fs::path> one = {"/x/kick.wav"};

  // The same hover over three frames: each one returns the shape, but the wording is queued once.
  for (int frame = 0; frame < 3; ++frame) {
    drop::hover_files(*e, one, over);
    const drop::DropPreview preview = drop::files_step(*e, kArea);
    ASSERT_EQ(preview.shapes.size(), 1u);
    const NodeRecord& node = *e->builder.doc().node(target);
    const Rect r = BlockGeometry(*e->registry, *e->seats).block_rect_as(node, 0, kArea.origin);
    const drop::DropShape& outline = preview.shapes[0];
    // The outline stands five canvas points outside the block, so the margin is 7.5 on screen at
    // this zoom.
    EXPECT_FLOAT_EQ(outline.rect.x0, 10 + 1.5f * (r.x0 - 5));
    EXPECT_FLOAT_EQ(outline.rect.y1, 20 + 1.5f * (r.y1 + 5));
    EXPECT_EQ(outline.radius, 14.0f);  // 9 × 1.5 = 13.5, rounded
    EXPECT_EQ(outline.stroke, 2.0f);
    EXPECT_EQ(outline.colour, paint::Color32::rgb(0x3fcbb4));
  }
  EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{"load kick.wav into this sampler"});

  // Over empty grid: one ghost per file, a sampler's width and one cell apart.
  const std::vector<fs::path> three = {"/x/a.wav", "/x/b.wav", "/x/c.wav"};
  drop::hover_files(*e, three, std::pair{10 + 1.5f * 36 * 20, 20 + 1.5f * 36 * 10});
  const drop::DropPreview ghosts = drop::files_step(*e, kArea);
  ASSERT_EQ(ghosts.shapes.size(), 3u);
  const float width = e->ghost_size(browser::RowItem{browser::RowItem::Kind{"sampler"}}).width;
  for (size_t i = 0; i < 3; ++i) {
    const drop::DropShape& g = ghosts.shapes[i];
    // Ghost i starts i widths and i cells of 36 points after the first, all scaled together.
    EXPECT_FLOAT_EQ(g.rect.x0, 10 + 1.5f * (20 * 36 + float(i) * (width + 36))) << i;
    EXPECT_FLOAT_EQ(g.rect.y0, 20 + 1.5f * 360);
    EXPECT_FLOAT_EQ(g.rect.width(), 1.5f * width);
    EXPECT_EQ(g.radius, 6.0f);
    EXPECT_EQ(g.stroke, 1.5f);
    EXPECT_EQ(g.colour, paint::Color32::stored(65, 66, 67, 71));
  }
  EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{"add 3 samplers"});

  // An empty list forgets the wording: the same files hovering again say it again.
  drop::hover_files(*e, {}, std::nullopt);
  EXPECT_TRUE(drop::files_step(*e, kArea).shapes.empty());
  EXPECT_FALSE(e->file_drag.hover_text);
  // A refusal gives no shape but is still worded in the outbox.
  drop::hover_files(*e, {"/x/notes.txt"}, over);
  EXPECT_TRUE(drop::files_step(*e, kArea).shapes.empty());
  drop::hover_files(*e, three, over);
  (void)drop::files_step(*e, kArea);
  EXPECT_EQ(status_texts(e->take_outbox()), (std::vector<std::string>{"notes.txt is not audio", "load a.wav into this sampler \u2014 ignoring b.wav and c.wav"}));
  EXPECT_EQ(e->builder.history_position(), e->saved_at);  // hovering changes nothing
}

TEST_F(Drops, ThreeFilesOnEmptyGridBecomeThreeSamplersInOneEntry) {
  const std::vector<fs::path> files = {wav("kick.wav"), wav("snare.wav"), wav("hat.wav")};
  const size_t before = position();
  const std::vector<std::string> said = dropped(files, std::pair{36.0f * 4, 36.0f * 3});
  ASSERT_EQ(samplers().size(), 3u);
  // Three adds and three samples, all in one entry.
  EXPECT_EQ(position(), before + 1);
  EXPECT_EQ(last_label(), "add 3 samplers");
  ASSERT_FALSE(said.empty());
  // The last line is the drop's summary; loading may queue lines of its own before it.
  EXPECT_EQ(said.back(), "3 files \u2192 3 new samplers");
  EXPECT_EQ(all_of<EditorEvent::Recompile>(last).size(), 1u);
  EXPECT_EQ(all_of<EditorEvent::SampleChanged>(last).size(), 3u);
  const BlockGeometry geometry(*e->registry, *e->seats);
  std::vector<Rect> rects;
  for (const NodeId id : samplers()) rects.push_back(place::block_rect(geometry, *e->builder.doc().node(id)));
  // Sorted by left edge, because samplers() follows the document's order rather than the row.
  std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
  EXPECT_EQ(rects[0].x0, 36.0f * 4);
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(rects[i].y0, rects[0].y0);
    EXPECT_EQ(rects[i].x0 - rects[i - 1].x0, rects[0].width() + 36.0f);
  }
  // Each holds its file, copied onto the samples shelf.
  for (const NodeId id : samplers()) ASSERT_NE(held(id), nullptr);
  EXPECT_TRUE(fs::exists(shelf() / "kick.wav"));
  // The step has used the drop up, so the next frame does not carry it out again.
  EXPECT_TRUE(e->file_drag.dropped.empty());
  EXPECT_FALSE(e->file_drag.pointer);
  EXPECT_TRUE(e->builder.undo());
  EXPECT_TRUE(samplers().empty());
}

TEST_F(Drops, OneFileBecomesOneSamplerAndIgnoredFilesAreNamed) {
  // notes.txt is never written: its extension alone gets it ignored.
  const std::vector<std::string> said = dropped({wav("kick.wav"), in / "notes.txt"}, std::pair{100.0f, 100.0f});
  ASSERT_EQ(samplers().size(), 1u);
  EXPECT_EQ(last_label(), "add sampler playing kick");
  EXPECT_EQ(said.back(), "kick \u2192 a new sampler \u2014 ignoring notes.txt");
  EXPECT_EQ(held(samplers()[0])->name, "kick");
}

TEST_F(Drops, TwoFilesOntoASamplerLoadTheFirst) {
  const NodeId target = sampler_at(2, 2);
  // Four points inside the sampler's cell; snare.wav is audio too, but one sampler takes one file.
  const std::vector<std::string> said =
      dropped({wav("kick.wav"), wav("snare.wav")}, std::pair{2 * 36.0f + 4, 2 * 36.0f + 4});
  ASSERT_NE(held(target), nullptr);
  EXPECT_EQ(held(target)->name, "kick");
  EXPECT_EQ(samplers().size(), 1u);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0], "loaded kick \u2014 0.10 s mono");
  EXPECT_EQ(said[1], "kick loaded \u2014 ignoring snare.wav");
}

TEST_F(Drops, APatchGoesThroughTheGuard) {
  // Never written to disk: the drop hands over the path and does not read the patch.
  const fs::path song = in / "song.veskpatch";
  // Clean: opened at once by the shell.
  drop::drop_files(*e, {song, in / "kick.wav"}, std::nullopt);
  (void)drop::files_step(*e, kArea);
  const std::vector<EditorEvent> clean = e->take_outbox();
  ASSERT_EQ(all_of<EditorEvent::OpenPatch>(clean).size(), 1u);
  EXPECT_EQ(all_of<EditorEvent::OpenPatch>(clean)[0].path, song.string());
  EXPECT_EQ(status_texts(clean).back(), "open song.veskpatch \u2014 ignoring kick.wav");
  // Unsaved work: the guard asks instead.
  (void)e->builder.add_node_at(e->current_scope(), "sine_osc", Pos{});
  // The add above was not marked as saved, so this drop meets unsaved work.
  drop::drop_files(*e, {song}, std::nullopt);
  (void)drop::files_step(*e, kArea);
  EXPECT_TRUE(all_of<EditorEvent::OpenPatch>(e->take_outbox()).empty());
  EXPECT_EQ(e->pending_swap, (shelf::Swap{shelf::Swap::Path{song}}));
  // While it asks, a drop is refused and changes nothing else.
  const size_t at = position();
  EXPECT_EQ(dropped({wav("kick.wav")}, std::nullopt), std::vector<std::string>{"! answer the save question first"});
  EXPECT_EQ(position(), at);
  EXPECT_TRUE(samplers().empty());
}

TEST_F(Drops, AnImportKeepsTheBrowsersAndOtherPlansCloseThem) {
  // A real patch and a file that is not one, so the import has something to accept and something
  // to refuse.
  GraphBuilder song(nodes::shared_registry());
  (void)song.add("sine_osc");
  std::ofstream(in / "a.veskpatch") << encode_patch_file(song.doc(), song.history(), PatchMeta{});
  std::ofstream(in / "b.veskpatch") << "not a patch";
  shelf::open_library_browser(*e);
  e->browser_open = true;
  const std::vector<std::string> said = dropped({in / "a.veskpatch", in / "b.veskpatch", in / "k.wav"}, std::nullopt);
  // The import's own line, a warning kept as one, and the ignored file named after it.
  ASSERT_EQ(said.size(), 1u);
  // rfind from position 0 can match at the start alone, so this is a starts-with check.
  EXPECT_EQ(said[0].rfind("! imported 1 patch into your library; refused: ", 0), 0u) << said[0];
  EXPECT_NE(said[0].find("b.veskpatch"), std::string::npos) << said[0];
  EXPECT_EQ(said[0].substr(said[0].size() - std::string(" \u2014 ignoring k.wav").size()), " \u2014 ignoring k.wav");
  EXPECT_TRUE(fs::exists(e->user_library->dir(LibraryKind::patches) / "a.veskpatch"));
  EXPECT_TRUE(e->shelf_browser.open);
  EXPECT_TRUE(e->browser_open);

  // A refusal changes nothing, not even the browsers.
  EXPECT_EQ(dropped({in / "n.txt"}, std::nullopt), std::vector<std::string>{"! n.txt is not audio"});
  EXPECT_TRUE(e->shelf_browser.open);

  // Any other plan closes both first.
  e->shelf_browser.drag = 0;
  e->browser.carried = browser::RowItem{browser::RowItem::Kind{"sampler"}};
  (void)dropped({wav("kick.wav")}, std::pair{300.0f, 300.0f});
  EXPECT_FALSE(e->shelf_browser.open);
  EXPECT_FALSE(e->shelf_browser.drag);
  EXPECT_FALSE(e->browser_open);
  EXPECT_FALSE(e->browser.carried);
  EXPECT_EQ(samplers().size(), 1u);
}

TEST_F(Drops, ShelvingRefusesWhatItCannotCopy) {
  const fs::path fifo = in / "x.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(in / "d.wav");
  // The last path does not exist either, yet the complaint is about its name: the name is checked
  // before the file is opened.
  const struct {
    fs::path path;
    std::string warning;
  } cases[] = {
      {fifo, "can't read x.wav: it is not a regular file"},  // never opened: it would block the frame
      {in / "d.wav", "can't read d.wav: Is a directory (os error 21)"},
      {in / "gone.wav", "can't read gone.wav: No such file or directory (os error 2)"},
      {in / "k\xff.wav", "can't name k\ufffd.wav"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(drop::shelve(*e, c.path), std::nullopt) << c.path;
    EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{"! " + c.warning}) << c.path;
  }
  // The installer's refusal: the shelf's folder is a file.
  fs::create_directories(shelf().parent_path());
  // A plain file where the shelf's folder belongs, so the folder can't be made.
  std::ofstream(shelf()) << "in the way";
  EXPECT_EQ(drop::shelve(*e, wav("kick.wav")), std::nullopt);
  const std::vector<std::string> said = status_texts(e->take_outbox());
  ASSERT_EQ(said.size(), 1u);
  // Only that a warning was given is checked; its text comes from the installer.
  EXPECT_EQ(said[0].rfind("! ", 0), 0u);
  // No library at all.
  e->user_library.reset();
  EXPECT_EQ(drop::shelve(*e, wav("kick.wav")), std::nullopt);
  EXPECT_EQ(status_texts(e->take_outbox()), std::vector<std::string>{"! no library on this machine to copy the file into"});
}

TEST_F(Drops, AFileThatDoesNotLoadStaysOnTheShelf) {
  // The extension makes it audio, so it is copied to the shelf before decoding shows otherwise;
  // the failed load does not take the copy away.
  const fs::path fake = in / "fake.wav";
  std::ofstream(fake) << "not audio at all";
  const NodeId target = sampler_at(2, 2);
  const std::vector<std::string> said = dropped({fake}, std::pair{2 * 36.0f + 4, 2 * 36.0f + 4});
  EXPECT_TRUE(fs::exists(shelf() / "fake.wav"));
  ASSERT_EQ(said.size(), 1u);
  // The load's complaint stands alone: no summary claiming a load follows it.
  EXPECT_EQ(said[0], "fake stays empty: the file is not audio this build can decode");
  ASSERT_NE(held(target), nullptr);
}

TEST_F(Drops, AddingStopsAtTheFirstRefusalAndCountsWhatLanded) {
  const std::vector<fs::path> files = {wav("kick.wav"), wav("snare.wav"), wav("hat.wav")};
  // Each block takes an add and a sample: the third command, the second block's add, is refused.
  e->builder.refuse_command_at(2);
  const std::vector<std::string> said = dropped(files, std::pair{100.0f, 100.0f});
  // The first block is kept: a refusal ends the adding but does not roll it back.
  EXPECT_EQ(samplers().size(), 1u);
  // The label is worded from the plan, the status from what landed, hence 3 here and one sampler
  // below.
  EXPECT_EQ(last_label(), "add 3 samplers");
  EXPECT_EQ(said.back(), "kick \u2192 a new sampler");
}

TEST(DropWithoutASampler, ABuildWithoutAFilePlayerSaysSo) {
  QuietEnv env;
  Scratch scratch;
  // Declared before the editor that uses it, so it is destroyed after it.
  Registry registry;
  // Takes over each module that has no samples, which leaves out the ones that play files.
  for (const ModuleSpec* spec : nodes::shared_registry().specs())
    if (nodes::shared_registry().samples(spec->id).empty()) registry.register_with_arrays(*spec);
  Editor e(GraphBuilder(registry), registry, home_at(scratch.path / "home"));
  // A library is given, so the refusal can't come from a missing one.
  e.user_library = userlib::UserLibrary{scratch.path / "library", e.storage};
  const fs::path kick = scratch.path / "kick.wav";
  write_wav(kick, 48000, 1, sine(440.0f, 48000, 480));
  drop::drop_files(e, {kick}, std::pair{10.0f, 10.0f});
  (void)drop::files_step(e, kArea);
  EXPECT_EQ(status_texts(e.take_outbox()), std::vector<std::string>{"! this build has no module that plays a file"});
  EXPECT_EQ(e.builder.doc().nodes.size(), 1u);  // the root alone
}

}  // namespace
}  // namespace vesk::editor::test::drops
