// Bounce to audio in the editor core: the prompt's seeding and lines, the refusals before a start,
// the "vesk-bounce" worker and what `poll_bounce` reports of it, the files it leaves, and an editor
// dropped while it renders.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "dorvek_testkit/gate.hpp"
#include "editor_fixture.hpp"
#include "vesk_editor/overlays/bounce.hpp"
#include "vesk_format/name.hpp"
#include "vesk_node_testkit/spoiler.hpp"
#include "vesk_engine/analysis/bounce.hpp"
#include "vesk_engine/runtime/callback.hpp"
#include "vesk_engine/runtime/plan.hpp"

namespace vesk::editor::test {
namespace {

using overlays::PromptLine;
using overlays::PromptView;

// Built on the first call and kept static, so the reference returned outlives any editor a test
// makes over it. It holds the builtin kinds as well as the spoiler, so a patch can wire "spoiler"
// into the ordinary "audio_out".
const Registry& nan_registry() {
  static const Registry reg = [] {
    Registry r = nodes::builtin_registry();
    r.register_with_arrays(rig::spoiler_kind());
    return r;
  }();
  return reg;
}

using dorvek::testkit::Gate;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison. Binary mode keeps the bytes as they are on disk.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each byte passes through uint8_t before it is widened, since char may be signed and a byte such
// as 0x80 would otherwise fill the upper bits with ones. The bytes 80 BB 00 00 give 0x80 + 0xBB00
// = 48000. The caller makes sure that at + 3 lies inside the string.
uint32_t le32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// What a command prints, or nothing when it cannot run.
std::optional<std::string> printed(const std::string& command) {
  // The shell runs the command, so callers quote the paths they put in it. Standard error is
  // folded into the output, so a tool that reports there is still read.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The pipe is drained before this point, because closing it early could stop a tool that is
  // still writing. pclose waits for the command and returns its status; anything but zero counts
  // as "cannot run", and the text is dropped.
  const int status = ::pclose(pipe);
  if (status != 0) return std::nullopt;
  return out;
}

// The shell's `command -v` exits non-zero for a name it cannot find, which `printed` turns into
// nothing.
bool installed(const std::string& tool) { return printed("command -v " + tool).has_value(); }

// Every file below the folder, by path relative to it.
std::vector<std::string> files_below(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  // The error_code forms keep a missing folder from throwing: `ec` is set, the loop never runs and
  // the list is empty. Tests rely on that to say "no files" even where the renders folder was
  // never made.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file()) found.push_back(fs::relative(it->path(), folder).string());
  // Directory order is unspecified, so the list is sorted to compare equal to a fixed one.
  std::sort(found.begin(), found.end());
  return found;
}

struct Bounce : ::testing::Test {
  QuietEnv env;
  Scratch t;
  fs::path renders = t / "lib" / "renders";
  // Declared after `t` and `renders` because `editor_over` reads both while the fixture is being
  // built. Members are destroyed in reverse order, so the editor goes before the scratch folder it
  // writes into.
  std::unique_ptr<Editor> e = editor_over(nodes::shared_registry());

  std::unique_ptr<Editor> editor_over(const Registry& registry) {
    auto made = std::make_unique<Editor>(GraphBuilder(registry), registry, home_at(t.path));
    made->renders_dir = renders;
    // At 120 BPM a beat lasts half a second, which the expected times below build on: 4 beats are
    // 2 s played, and the tail makes that 3 s.
    made->tempo = 120.0f;
    made->beats_per_bar = 4.0f;
    return made;
  }

  // A sine into the output.
  static void sine_into_output(Editor& editor) {
    GraphBuilder& b = editor.builder;
    const NodeId sine = *b.add("sine_osc");
    const NodeId out = *b.add("audio_out");
    // ASSERT_TRUE leaves with a bare return, so this helper has to return void. It ends only the
    // helper, not the test that called it.
    ASSERT_TRUE(b.connect_in(kRootId, {sine, "out"}, {out, "in"}));
  }

  // Takes the lines out of the outbox, so each call returns only those posted since the last one.
  // A test that does not call this after starting a bounce finds the "bouncing ..." line first in
  // what `finish` returns.
  std::vector<std::string> statuses(Editor& editor) {
    std::vector<std::string> lines;
    for (const EditorEvent& event : editor.take_outbox()) {
      // An event of another type fails the test but is then skipped, so the null pointer is not
      // followed.
      const auto* s = std::get_if<EditorEvent::Status>(&event.value);
      EXPECT_NE(s, nullptr) << "every bounce message is an ordinary status line";
      if (s) lines.push_back(s->text);
    }
    return lines;
  }
  std::vector<std::string> statuses() { return statuses(*e); }

  // Polls frame by frame until the bounce is over; its lines.
  std::vector<std::string> finish(Editor& editor) {
    // A deadline on the steady clock turns a stuck worker into a failed test instead of a hang,
    // and a change of the wall clock does not move it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (editor.bounce_running() && std::chrono::steady_clock::now() < until) {
      editor.poll_bounce();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Not fatal, so the lines gathered so far still reach the caller and appear in its own
    // failures.
    EXPECT_FALSE(editor.bounce_running()) << "the bounce did not end within a minute";
    return statuses(editor);
  }
  std::vector<std::string> finish() { return finish(*e); }

  // Builds the view from a prompt of its own and leaves the editor's prompt untouched. The folder
  // and storage are the editor's, so the check for an existing file looks at the real scratch
  // folder.
  PromptView view(std::string name, std::string beats, float tempo = 120.0f) {
    overlays::BouncePrompt prompt;
    prompt.name = std::move(name);
    prompt.beats = std::move(beats);
    return overlays::prompt_view(prompt, tempo, 4.0f, e->renders_dir, e->storage);
  }
};

// These values are all exact in binary, so rounding cannot blur the text. 120 and 900 guard the
// trimming of zeros: only zeros after a decimal point may go, or 120 would read as 12.
TEST(BounceText, TrimNumber) {
  const std::pair<float, const char*> cases[] = {
      {8.0f, "8"}, {2.5f, "2.5"}, {92.5f, "92.5"}, {120.0f, "120"}, {0.25f, "0.25"}, {1.0f, "1"}, {900.0f, "900"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(overlays::trim_number(value), text) << value;
}

// The whole text must be one number once the blanks around it are gone, so "4 beats" fails. One
// leading plus is accepted, two are not. "inf" and "nan" are refused although common number
// parsers accept them, as a length must be finite and above zero.
TEST(BounceText, PositiveBeats) {
  const std::pair<const char*, std::optional<float>> cases[] = {
      {"8", 8.0f},  {" 2.5 ", 2.5f},        {"+4", 4.0f},         {"1e2", 100.0f},     {"0", std::nullopt},
      {"-1", std::nullopt}, {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
      {"", std::nullopt},   {"4 beats", std::nullopt}, {"++4", std::nullopt},
  };
  for (const auto& [text, beats] : cases) EXPECT_EQ(overlays::positive_beats(text), beats) << '"' << text << '"';
}

TEST_F(Bounce, OpeningSeedsTheNameAndKeepsALengthTyped) {
  e->open_bounce_prompt();
  EXPECT_TRUE(e->bounce_prompt.open);
  EXPECT_TRUE(e->bounce_prompt.focus);
  EXPECT_EQ(e->bounce_prompt.name, "UNTITLED");
  EXPECT_EQ(e->bounce_prompt.beats, "8");

  // Closed with other texts typed: the next opening resets the name and keeps the length.
  e->bounce_prompt = {.open = false, .focus = false, .name = "scratch", .beats = "16"};
  e->document_meta.name = "Night Drive";
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "Night Drive");
  EXPECT_EQ(e->bounce_prompt.beats, "16");

  // A library document bounces under its shelf name; a blank length becomes 8 again.
  e->document_ident = shelf::DocIdent{"drives/night", LibraryKind::patches};
  e->bounce_prompt.beats = "  ";
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "drives/night");
  EXPECT_EQ(e->bounce_prompt.beats, "8");

  // Without a shelf identity the document's own name counts again, but it is blank here, so the
  // seed falls back to UNTITLED.
  e->document_ident.reset();
  e->document_meta.name = " ";
  e->open_bounce_prompt();
  EXPECT_EQ(e->bounce_prompt.name, "UNTITLED");
  // None of the openings above posts a status line.
  EXPECT_TRUE(e->outbox().empty());
}

// Seconds are beats * 60 / tempo, so 4 beats at 120 BPM give 2.0 s and 3.0 s with the tail. The
// ceiling applies to the played part only and is inclusive: 1800 beats are exactly 900 s and pass,
// although the file is 901 s long. An empty field gets no line at all, yet cannot bounce either.
TEST_F(Bounce, LengthLineAt120Bpm) {
  const std::string ceiling =
      "2000 beats at 120 BPM is 1000.0 s; the ceiling is 900 s (the fixed 1 s release tail is added on top and is not "
      "counted against it)";
  const std::string worth = "a length in beats, up to 900 s worth";
  struct Case {
    const char* beats;
    std::optional<PromptLine> line;
    bool can_bounce;
  };
  const Case cases[] = {
      {"4", PromptLine{"3.0 s of audio (2.0 s played + 1 s tail)", false}, true},
      {" 4 ", PromptLine{"3.0 s of audio (2.0 s played + 1 s tail)", false}, true},
      {"1800", PromptLine{"901.0 s of audio (900.0 s played + 1 s tail)", false}, true},
      {"2000", PromptLine{ceiling, true}, false},
      {"0", PromptLine{worth, true}, false},
      {"-1", PromptLine{worth, true}, false},
      {"abc", PromptLine{worth, true}, false},
      {"inf", PromptLine{worth, true}, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    const PromptView v = view("take-1", c.beats);
    // Fatal on a mismatch, so the dereferences below never meet an empty optional.
    ASSERT_EQ(v.length_line.has_value(), c.line.has_value()) << c.beats;
    if (c.line) {
      EXPECT_EQ(v.length_line->text, c.line->text) << c.beats;
      EXPECT_EQ(v.length_line->amber, c.line->amber) << c.beats;
    }
    EXPECT_EQ(v.can_bounce, c.can_bounce) << c.beats;
  }
  EXPECT_EQ(view("take-1", "8").beats_hover,
            "resolved against the transport's 120 BPM; a fixed 1 s release tail is added on top so a note ending on "
            "the last beat is not cut off");
  // The first 39 characters reach just past the tempo, enough to show that 92.5 keeps its
  // fraction.
  EXPECT_EQ(view("take-1", "8", 92.5f).beats_hover.substr(0, 39), "resolved against the transport's 92.5 B");
  // At 60 BPM a beat is one second, so the same 4 beats that took 2.0 s above now take 4.0 s.
  EXPECT_EQ(view("take-1", "4", 60.0f).length_line->text, "5.0 s of audio (4.0 s played + 1 s tail)");
}

TEST_F(Bounce, NameLinesAndTheTargetAlreadyThere) {
  // Blanks around the name are ignored and a folder inside it is allowed.
  PromptView v = view(" sketches/take-1 ", "8");
  EXPECT_FALSE(v.name_line);
  EXPECT_FALSE(v.replaces_line);
  EXPECT_TRUE(v.can_bounce);
  EXPECT_EQ(v.destination, "a 32-bit float WAV in your library's renders folder " + renders.string());

  // A step up, an absolute path, an empty part in the middle and an empty part at the end: each
  // has to be refused before a path is built from it.
  for (const char* bad : {"../x", "/abs", "a//b", "x/"}) {
    v = view(bad, "8");
    ASSERT_TRUE(v.name_line) << bad;
    EXPECT_EQ(v.name_line->text, "a name may hold folders (sketches/take-1) but may not leave the folder");
    EXPECT_TRUE(v.name_line->amber);
    EXPECT_FALSE(v.can_bounce) << bad;
  }
  // An empty name warns of nothing and still cannot bounce.
  v = view("  ", "8");
  EXPECT_FALSE(v.name_line);
  EXPECT_FALSE(v.can_bounce);

  fs::create_directories(renders / "sketches");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // view looks for it.
  std::ofstream(renders / "sketches" / "take-1.wav") << "old";
  v = view("sketches/take-1", "8");
  ASSERT_TRUE(v.replaces_line);
  EXPECT_EQ(v.replaces_line->text, "replaces the bounce already there");
  EXPECT_TRUE(v.replaces_line->amber);
  // Replacing an earlier take is only a warning; the amber line does not block the bounce.
  EXPECT_TRUE(v.can_bounce);
  // A folder of that name is no bounce already there.
  fs::create_directories(renders / "take-2.wav");
  EXPECT_FALSE(view("take-2", "8").replaces_line);
}

// A backend that counts the existence checks.
struct CountingFs : storage::Fs {
  using storage::Fs::Fs;
  // Mutable because `stat` is const. The call is passed on to the real backend, so counting
  // changes no answer.
  mutable int stats = 0;
  storage::IoOr<storage::Stat> stat(const fs::path& path) const override {
    ++stats;
    return storage::Fs::stat(path);
  }
};

TEST_F(Bounce, WithoutALibrary) {
  // The test keeps its own shared pointer, so the count stays readable after the editor's storage
  // has taken the backend.
  auto counting = std::make_shared<CountingFs>(t.path);
  const Registry& registry = nodes::shared_registry();
  Editor bare(GraphBuilder(registry), registry, storage::Storage(counting));
  bare.renders_dir.reset();
  overlays::BouncePrompt prompt{.open = true, .focus = false, .name = "take-1", .beats = "8"};
  // Cleared right before the view is built, so checks made while the editor was constructed do not
  // count.
  counting->stats = 0;
  const PromptView v = overlays::prompt_view(prompt, 120.0f, 4.0f, bare.renders_dir, bare.storage);
  EXPECT_EQ(v.destination, "no library is attached — set a library root in Settings");
  EXPECT_FALSE(v.replaces_line);
  EXPECT_EQ(counting->stats, 0) << "no existence check without a renders folder";

  // The name and length are both fine here, so the missing folder alone is what refuses the
  // bounce.
  EXPECT_FALSE(bare.bounce("take-1", 8.0f));
  EXPECT_EQ(statuses(bare), std::vector<std::string>{"nowhere to bounce to — set a library root in Settings"});
  EXPECT_FALSE(bare.bounce_running());
}

TEST_F(Bounce, RefusalsBeforeAStart) {
  EXPECT_FALSE(e->bounce("../x", 8.0f));
  // The line is compared with the shared helper's text; the next check then pins the start of that
  // text literally, so a change in the helper does not go unnoticed.
  EXPECT_EQ(statuses(), std::vector<std::string>{vesk::name::shelf_name_error("../x", "bounce", "sketch")});
  EXPECT_EQ(vesk::name::shelf_name_error("../x", "bounce", "sketch").substr(0, 35), "\"../x\" is not a usable bounce name ");

  // 2000 beats at 120 BPM are 1000 s, over the 900 s ceiling. `bounce` checks this itself and does
  // not depend on the prompt having done so.
  EXPECT_FALSE(e->bounce("take-1", 2000.0f));
  EXPECT_EQ(statuses(), std::vector<std::string>{"2000 beats at 120 BPM is 1000.0 s; the ceiling is 900 s (the fixed 1 s "
                                                 "release tail is added on top and is not counted against it)"});

  // Stands in for starting the worker and throws what std::thread throws when the system has no
  // thread to give. `bounce` has to catch it, report it and leave the editor idle.
  e->bounce_hooks.launch = [](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "pthread_create");
  };
  EXPECT_FALSE(e->bounce("take-1", 8.0f));
  const std::vector<std::string> lines = statuses();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(0, 28), "could not start the bounce: ");
  EXPECT_NE(lines[0].find("pthread_create"), std::string::npos) << lines[0];
  EXPECT_FALSE(e->bounce_running());
  // None of the three refusals has created the renders folder, not even the one that got as far as
  // launching the worker.
  EXPECT_FALSE(fs::exists(renders));
}

TEST_F(Bounce, FourBeatsWriteAStereoFloatFileAndSayWhere) {
  sine_into_output(*e);
  e->bounce_prompt = {.open = true, .focus = false, .name = " sketches/take-1 ", .beats = "4"};
  // Confirming closes the prompt and starts the bounce under the trimmed name, as the status line
  // below shows.
  EXPECT_TRUE(e->confirm_bounce_prompt());
  EXPECT_FALSE(e->bounce_prompt.open);
  EXPECT_TRUE(e->bounce_running());
  // Reading the start line here empties the outbox, which is why `finish` below returns just one
  // line.
  EXPECT_EQ(statuses(), std::vector<std::string>{"bouncing sketches/take-1 — 4 beats plus a 1 s tail"});

  const std::vector<std::string> lines = finish();
  ASSERT_EQ(lines.size(), 1u);
  const fs::path file = renders / "sketches" / "take-1.wav";
  const std::string head = "bounced sketches/take-1 to " + file.string() + " — ";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  // Only the duration is pinned; whatever follows the comma is left open.
  EXPECT_EQ(lines[0].substr(head.size(), 6), "3.0 s,") << lines[0];
  EXPECT_EQ(files_below(renders), std::vector<std::string>{"sketches/take-1.wav"});

  // Read back: two channels of 32-bit float at 48 kHz, 2 s played plus 1 s of tail.
  const std::string bytes = file_bytes(file);
  // The offsets below assume an extensible format chunk: 12 bytes of RIFF header, 8 + 40 for the
  // format and 8 for the data chunk's header make 68. The size is checked first so that no read
  // runs past the end.
  ASSERT_GE(bytes.size(), 68u);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le16(bytes, 22), 2u);
  EXPECT_EQ(le32(bytes, 24), 48000u);
  EXPECT_EQ(le16(bytes, 34), 32u);
  EXPECT_EQ(le16(bytes, 44), 3u) << "IEEE float subformat";
  // 3 s at 48000 Hz are 144000 frames, and a frame is two 4-byte floats, so the data chunk holds
  // 1152000 bytes.
  EXPECT_EQ(le32(bytes, 64), 144000u * 8u);
  // Nothing follows the data chunk.
  EXPECT_EQ(bytes.size(), 68u + 144000u * 8u);

  // An outside reader confirms the header, but only where it is installed; the byte checks above
  // hold the test up without it.
  if (installed("sndfile-info")) {
    const auto info = printed("sndfile-info '" + file.string() + "'");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("Channels    : 2"), std::string::npos) << *info;
    EXPECT_NE(info->find("Sample Rate : 48000"), std::string::npos) << *info;
    EXPECT_NE(info->find("Frames      : 144000"), std::string::npos) << *info;
  } else {
    std::puts("sndfile-info is not installed: its reading of the file is skipped");
  }
  if (installed("soxi")) {
    const auto info = printed("soxi '" + file.string() + "'");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("144000 samples"), std::string::npos) << *info;
    EXPECT_NE(info->find("32-bit Floating Point PCM"), std::string::npos) << *info;
    EXPECT_NE(info->find("Channels       : 2"), std::string::npos) << *info;
  } else {
    std::puts("soxi is not installed: its reading of the file is skipped");
  }
}

TEST_F(Bounce, OneAtATimeOnANamedThread) {
  sine_into_output(*e);
  Gate gate;
  // The hook holds the gate by reference while the editor belongs to the fixture, so the bounce
  // has to be over before this test returns; `finish` sees to that.
  e->bounce_hooks.each_block = [&gate] { gate.pass(); };
  ASSERT_TRUE(e->bounce("take-1", 4.0f));
  // From here until the release the worker is known to be inside a render, so the checks below do
  // not race against its end.
  ASSERT_TRUE(gate.reached());

  std::vector<std::string> names;
  // Linux lists each thread of the process here, with its name in `comm`. The kernel keeps at most
  // 15 characters of a name, and "vesk-bounce" has 11.
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    names.push_back(comm);
  }
  EXPECT_EQ(std::count(names.begin(), names.end(), "vesk-bounce"), 1);

  KeyHooks hooks;
  overlays::bounce_key_hooks(*e, hooks);
  EXPECT_TRUE(hooks.bounce_running) << "the command menu's Bounce… waits";
  EXPECT_FALSE(hooks.bounce_open);
  ASSERT_TRUE(hooks.open_bounce_prompt);
  hooks.open_bounce_prompt();
  EXPECT_TRUE(e->bounce_prompt.open) << "the prompt may open while a bounce runs";

  // The refusal names the take that is running, not the one asked for, and the running bounce is
  // left as it was.
  EXPECT_FALSE(e->bounce("take-2", 4.0f));
  e->poll_bounce();  // nothing yet, and never waiting
  EXPECT_TRUE(e->bounce_running());
  EXPECT_EQ(statuses(), (std::vector<std::string>{"bouncing take-1 — 4 beats plus a 1 s tail",
                                                  "still bouncing take-1 — one at a time"}));
  gate.release();
  const std::vector<std::string> lines = finish();
  ASSERT_EQ(lines.size(), 1u);
  // These 16 characters run into the "to" after the name, enough to tell success from a "could not
  // bounce" line.
  EXPECT_EQ(lines[0].substr(0, 16), "bounced take-1 t");
  EXPECT_EQ(files_below(renders), std::vector<std::string>{"take-1.wav"});
}

TEST_F(Bounce, AFailingRenderLeavesTheBounceAlreadyThere) {
  // Needs an editor of its own, since the fixture's registry is not the one the spoiler was added
  // to. It shares the renders folder.
  auto spoiled = editor_over(nan_registry());
  GraphBuilder& b = spoiled->builder;
  const NodeId nan = *b.add("spoiler");
  const NodeId out = *b.add("audio_out");
  ASSERT_TRUE(b.connect_in(kRootId, {nan, "out"}, {out, "in"}));
  fs::create_directories(renders);
  const std::string old = "RIFF an earlier take, byte for byte";
  std::ofstream(renders / "take-1.wav", std::ios::binary) << old;

  // The start succeeds: bad samples only show once the worker renders, so the failure arrives
  // through polling, after the start line.
  ASSERT_TRUE(spoiled->bounce("take-1", 4.0f));
  const std::vector<std::string> lines = finish(*spoiled);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "bouncing take-1 — 4 beats plus a 1 s tail",
                       "could not bounce take-1: render produced non-finite samples (NaN/inf) — check the patch"}));
  // The earlier take is untouched, so a render must not open its target before it has succeeded.
  // The listing below also rules out a partial file left beside it.
  EXPECT_EQ(file_bytes(renders / "take-1.wav"), old);
  EXPECT_EQ(files_below(renders), std::vector<std::string>{"take-1.wav"});

  // Without the earlier take nothing is left behind at all.
  ASSERT_TRUE(spoiled->bounce("take-3", 4.0f));
  finish(*spoiled);
  EXPECT_EQ(files_below(renders), std::vector<std::string>{"take-1.wav"});
}

TEST_F(Bounce, RendersFolderThatIsAFile) {
  sine_into_output(*e);
  // Only the parent is created; a plain file then takes the folder's own path, so creating the
  // folder has to fail.
  fs::create_directories(renders.parent_path());
  std::ofstream(renders) << "not a folder";
  // The folder is not checked before the start, so `bounce` still returns true and the error comes
  // as the second line, from the worker.
  ASSERT_TRUE(e->bounce("take-1", 4.0f));
  const std::vector<std::string> lines = finish();
  ASSERT_EQ(lines.size(), 2u);
  const std::string head = "could not bounce take-1: can't create ";
  EXPECT_EQ(lines[1].substr(0, head.size()), head) << lines[1];
}

TEST_F(Bounce, AWorkerThatEndsWithoutSending) {
  sine_into_output(*e);
  // The worker ends without handing over a result. Polling has to notice that, or the editor would
  // count as bouncing for good and refuse each later take.
  e->bounce_hooks.vanish = true;
  ASSERT_TRUE(e->bounce("take-1", 1.0f));
  EXPECT_EQ(finish(), (std::vector<std::string>{"bouncing take-1 — 1 beats plus a 1 s tail",
                                                "the bounce of take-1 did not finish"}));
  // The same editor bounces again, so the lost worker has left no state behind that blocks the
  // next start.
  e->bounce_hooks.vanish = false;
  ASSERT_TRUE(e->bounce("take-1", 1.0f));
  const std::vector<std::string> lines = finish();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 16), "bounced take-1 t");
}

TEST_F(Bounce, AnEditorDroppedMidBounceCancelsAndJoins) {
  sine_into_output(*e);
  Gate gate;
  e->bounce_hooks.each_block = [&gate] { gate.pass(); };
  // 900 s of audio: far longer than the drop takes.
  ASSERT_TRUE(e->bounce("take-1", 1800.0f));
  ASSERT_TRUE(gate.reached());
  // The gate opens before the drop because dropping the editor waits for the worker, and a worker
  // still held at the gate would never come back.
  gate.release();
  // Has to return only once the worker has ended: its hook refers to the local gate, and the
  // listing below must not race against a file being written.
  e.reset();
  EXPECT_EQ(files_below(renders), std::vector<std::string>{});

  // A finished bounce nobody polled is dropped quietly.
  e = editor_over(nodes::shared_registry());
  sine_into_output(*e);
  ASSERT_TRUE(e->bounce("take-2", 1.0f));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Watches for the file instead of calling `poll_bounce`, so the finished result stays untaken
  // when the editor goes.
  while (!fs::exists(renders / "take-2.wav") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  e.reset();
  EXPECT_EQ(files_below(renders), std::vector<std::string>{"take-2.wav"});
}

// A sink that counts the live callback's frames.
struct CountingSink final : BlockSink {
  // A plain integer: the audio thread writes it, and the test reads it only after joining that
  // thread.
  uint64_t frames = 0;
  void after(const Plan&, size_t, size_t n) noexcept override { frames += n; }
};

TEST_F(Bounce, TheLivePatchKeepsPlayingWhileItBounces) {
  sine_into_output(*e);
  // Compiles the same document into a plan of its own, so the live core and the bounce share the
  // patch but not a running plan.
  auto live = analysis::bounce::compile_offline(e->builder.doc(), *e->registry, {}, samples::NoSamples{}, 48000.0f);
  ASSERT_TRUE(live) << live.error();
  CallbackRings rings;
  CallbackCore core(rings, std::make_unique<Plan>(std::move(*live)));
  CountingSink sink;
  std::atomic<bool> stop{false};
  // Renders blocks of 256 frames back to back with no pacing, so live rendering overlaps the
  // bounce as much as it can.
  std::thread audio([&] {
    while (!stop.load()) core.render(256, nullptr, sink);
  });
  ASSERT_TRUE(e->bounce("take-1", 8.0f));
  const std::vector<std::string> lines = finish();
  stop = true;
  // The join orders the audio thread's last write before the reads of its counters below.
  audio.join();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(0, 16), "bounced take-1 t");
  EXPECT_GT(sink.frames, 0u);
  EXPECT_GT(core.plan().frames(), 0u);
}

}  // namespace
}  // namespace vesk::editor::test
