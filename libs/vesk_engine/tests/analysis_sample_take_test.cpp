// Sample takes: arming on a sampler's record cable, the landing's refusals in order (each leaving
// the patch and the shelf as they were), a live take placed on the take's frames with its
// warnings, the take file numbered past what the shelf holds (and past a file that appears while
// it is written), read back as two channels, and the offline take's document and render.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "edit_take_fixture.hpp"
#include "vesk_engine/analysis/sample_take.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/samples/decode.hpp"

namespace vesk::take_test::sample {
namespace {

namespace fs = std::filesystem;

constexpr float kRate44 = 44100;

// A storage whose next new file at `claim` appears from elsewhere just before the take is renamed
// in (another process took the name between the scan and the rename).
struct RacingFs final : storage::Fs {
  // Mutable because rename_new is const and has to clear the claim once it has been used.
  mutable std::optional<fs::path> claim;
  // The rival file is written first and the real rename runs after it, so the rename meets a name
  // that is already taken. Clearing the claim makes this happen once, and a later attempt under
  // another name goes straight through.
  storage::IoStatus rename_new(const fs::path& from, const fs::path& to) const override {
    if (claim && to == *claim) {
      std::ofstream(to) << "someone else's";
      claim.reset();
    }
    return storage::Fs::rename_new(from, to);
  }
};

// Each test starts with an Osc and a Sampler that are not cabled together, because the missing
// cable is itself one of the cases. The backend is declared before the storage, which is
// initialised from it. Keep that order, since members are built in the order they are declared.
struct SampleTake : TakeFixture {
  fs::path root;
  std::shared_ptr<RacingFs> backend = std::make_shared<RacingFs>();
  storage::Storage storage{backend};
  NodeId osc = block("sine_osc", "Osc");
  NodeId sampler = block("sampler", "Sampler");

  SampleTake() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep runs side by side out of each other's directories.
    // Anything left under the same name is removed before the test starts.
    root = fs::temp_directory_path() / ("vesk_take_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~SampleTake() override { fs::remove_all(root); }

  // The constructor does not create this directory. The landing makes it when it writes a take, so
  // a refused landing can be seen to leave nothing behind.
  fs::path shelf() const { return root / "samples"; }
  // With a live take the landing writes the frames it is given; without one it renders the source
  // offline. Either way the library points at this test's own root.
  take::TakeLanding landing(std::optional<LiveTake> live = std::nullopt) const {
    take::TakeLanding l;
    l.live = std::move(live);
    l.library = userlib::UserLibrary{root, storage};
    return l;
  }
  // Two bars at 120 BPM, 44.1 kHz: 4 s, 176,400 frames.
  ArmedRecord armed() const {
    ArmedRecord a;
    a.div = "1/16";
    a.into = sampler;
    a.bpm = 120;
    a.bar_beats = 4;
    a.sample_rate = kRate44;
    a.step_beats = 0.25;
    return a;
  }
  // Right is the negative of left, so swapped or merged channels would show when the file is read
  // back. `start` is the frame where the take should begin and `first` the frame where the
  // recording really did; the default of equal values means no silence at the head.
  static LiveTake live_of(uint64_t frames, float level, uint64_t start = 1000, uint64_t first = 1000) {
    LiveTake t;
    t.start = start;
    t.first = first;
    t.left.assign(frames, level);
    t.right.assign(frames, -level);
    return t;
  }
  // The length is in beats: 8 beats at 120 BPM are 4 s or 176400 frames, and 2 beats are 1 s or
  // 44100 frames.
  dorvek::Result<RecordOutcome, std::string> land(const take::TakeLanding& l, double beats = 8) {
    return take::land_sample(g, reg, kRootId, armed(), beats, sampler, l);
  }
  // Patch and history as one text, for comparing before and after. The id tables are emptied on a
  // copy, so a difference in those alone does not count as a change.
  std::string content() const {
    Document doc = g.doc();
    doc.node_ids = {};
    doc.port_ids = {};
    return encode_patch(doc, g.history());
  }
  size_t shelf_files() const {
    // A directory_iterator throws on a directory that does not exist, and before the first landing
    // the shelf does not.
    if (!fs::exists(shelf())) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(shelf()), fs::directory_iterator()));
  }
};

TEST_F(SampleTake, ArmingNeedsACableIntoTheRecordInletFromTheSamplersGrid) {
  const std::string refusal =
      "nothing is cabled into Sampler's `record` inlet \u2014 a take records the cable, so cable what you want "
      "recorded into it and arm again";
  EXPECT_EQ(take::refuse(g.doc(), reg, sampler), refusal);
  EXPECT_EQ(take::refuse_arm(g.doc(), reg, sampler), refusal);
  EXPECT_EQ(take::record_tap_port(g.doc(), reg, sampler), std::nullopt);
  const Edge cabled = cable(osc, "out", sampler, "record");
  EXPECT_EQ(take::refuse(g.doc(), reg, sampler), std::nullopt);
  EXPECT_EQ(take::refuse_arm(g.doc(), reg, sampler), std::nullopt);
  // The port to tap is the source end of the cable, not the sampler's inlet.
  EXPECT_EQ(take::record_tap_port(g.doc(), reg, sampler), cabled.from);
  EXPECT_EQ(take::destination_with(g.doc(), reg, sampler), "Sampler \u2192 a new recording");
  // Without a sampler as destination, a take becomes a curve block.
  EXPECT_EQ(take::destination_with(g.doc(), reg, std::nullopt), "a new curve block");
  EXPECT_TRUE(take::is_sample_take(g.doc(), reg, sampler));
  EXPECT_EQ(take::sample_control(g.doc(), reg, osc), std::nullopt);
  // A cable whose source sits in another grid does not count.
  g.doc_mut().set_owner(osc, NodeId{77, 0});
  EXPECT_EQ(take::source_port(g.doc(), reg, sampler), std::nullopt);
  // An id that is not in the patch has no name to quote, so the refusal speaks of "that block".
  EXPECT_EQ(take::refuse(g.doc(), reg, NodeId{99, 0}),
            "nothing is cabled into that block's `record` inlet \u2014 a take records the cable, so cable what you want "
            "recorded into it and arm again");
}

TEST_F(SampleTake, RefusalsComeInOrderAndKeepEverything) {
  std::string before = content();
  // Runs one landing and checks that neither the patch, its history nor the shelf has changed,
  // whatever the reason for the refusal. A landing that unexpectedly succeeds returns "landed",
  // which then fails the comparison with the expected text.
  const auto refused = [&](const take::TakeLanding& l, double beats = 8, std::optional<ArmedRecord> a = {},
                           NodeId scope = kRootId) {
    auto out = take::land_sample(g, reg, scope, a.value_or(armed()), beats, sampler, l);
    EXPECT_TRUE(content() == before);
    EXPECT_EQ(shelf_files(), 0u);
    return out ? std::string("landed") : out.error();
  };
  EXPECT_TRUE(refused(landing()).starts_with("nothing is cabled into Sampler's `record` inlet"));
  cable(osc, "out", sampler, "record");
  // The cable is an edit of its own, so the reference text has to be taken again before the next
  // refusals are compared with it.
  before = content();
  // This landing carries no library, so there is nowhere to put a file.
  EXPECT_EQ(refused(take::TakeLanding{}),
            "there is no library on this machine to keep the recording in, and a take is a file \u2014 Sampler is "
            "unchanged");
  EXPECT_EQ(refused(landing(), 8, std::nullopt, NodeId{42, 0}),
            "recording into a sampler works at the patch's top level \u2014 Sampler is inside a subgrid, so go up one "
            "level and arm again");
  // 200 beats at 120 BPM are 200 · 0.5 s = 100 s.
  EXPECT_TRUE(refused(landing(), 200.0).starts_with("that take cannot be recorded: 200 beats at 120 BPM is 100.0 s"));
  // NaN compares false with everything, so a plain range check written as "too short or too long"
  // would let it pass. The infinite tempo and the NaN sample rate below probe the same kind of
  // input.
  EXPECT_TRUE(refused(landing(), std::nan("")).starts_with("that take cannot be recorded: a bounce needs a length"));
  ArmedRecord a = armed();
  a.bpm = std::numeric_limits<float>::infinity();
  EXPECT_TRUE(refused(landing(), 8.0, a).starts_with("that take cannot be recorded: ")) << refused(landing(), 8.0, a);
  a = armed();
  a.sample_rate = std::nanf("");
  EXPECT_TRUE(refused(landing(), 8.0, a).starts_with("that take cannot be recorded: sample_rate must be in"))
      << refused(landing(), 8.0, a);
  ASSERT_TRUE(g.apply(cmd::RemoveNode{sampler}).has_value());
  // For an unknown block `take::refuse` complains about the missing cable. The landing reports the
  // vanished sampler instead, so it looks for the node before it looks for the cable.
  EXPECT_EQ(land(landing()).error(), "the sampler this take was recorded into is no longer in the patch");
}

TEST_F(SampleTake, ALiveTakeLandsOnTheTakesFramesWithItsWarnings) {
  cable(osc, "out", sampler, "record");
  constexpr uint64_t U = 176400;
  LiveTake left = live_of(U, 0.5f);
  // The buffer keeps its full length here, so the flag alone brings up the warning about the lost
  // cable.
  left.missing = true;
  LiveTake lost = live_of(U, 0.5f);
  // 4410 frames at 44.1 kHz are the 100 ms named in the warning.
  lost.dropped = 4410;
  const auto landed = [&](const LiveTake& live) {
    auto out = land(landing(live));
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error());
    return out;
  };
  // All the landings in this test share one shelf, so each takes the next number. The order
  // matters: the silent take is the sixth and the loud one the seventh, and their warnings name
  // take-6.wav and take-7.wav.
  auto clean = landed(live_of(U, 0.5f));
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->summary(), "recorded 4.00 s over 2 bar(s) into take-1.wav (176400 frames) on Sampler");
  EXPECT_EQ(g.history().entry(g.history_position())->label, "record into Sampler \u2014 2 bar(s) of Osc");
  // Landing in an empty slot also sets control 0, to 4. The end of this test shows that later
  // landings leave that control alone.
  EXPECT_EQ(g.doc().node(sampler)->param(ControlId{0}), 4.0f);

  // 1441 − 1000 = 441 frames late, which is 10 ms.
  auto late = landed(live_of(U, 0.5f, 1000, 1441));
  EXPECT_EQ(late->warnings, (std::vector<std::string>{"the first 10 ms of the take are silence \u2014 the recording "
                                                      "started that far after the line"}));
  // 2205 frames short of the full length, which is 50 ms.
  auto early = landed(live_of(U - 2205, 0.5f));
  EXPECT_EQ(early->warnings, (std::vector<std::string>{"the last 50 ms of the take are silence \u2014 recording "
                                                       "stopped before the line"}));
  auto gone = landed(left);
  EXPECT_EQ(gone->warnings, (std::vector<std::string>{"the recorded cable left the patch during the take \u2014 what "
                                                      "played before the edit is kept, and the rest is silence"}));
  auto gap = landed(lost);
  EXPECT_EQ(gap->warnings, (std::vector<std::string>{"100 ms went missing mid-take (the recording ring overflowed) "
                                                     "\u2014 there is a gap in the file"}));
  auto quiet = landed(live_of(U, 0.0f));
  EXPECT_EQ(quiet->warnings, (std::vector<std::string>{"nothing sounded on the cable during the take, so take-6.wav is "
                                                       "silence \u2014 the recording is of Osc's output as it played"}));
  // The peak is an absolute level, and anything above 1.0 draws the warning. The take still lands.
  auto loud = landed(live_of(U, 1.2f));
  EXPECT_EQ(loud->warnings, (std::vector<std::string>{"take-7.wav goes over full scale \u2014 peak 1.20"}));
  // The slot held a sample from the first take on, so the mode stayed where it was put.
  ASSERT_TRUE(g.apply(cmd::SetParam{ParamRef{sampler, ControlId{0}}, 1.0f}).has_value());
  landed(live_of(U, 0.5f));
  EXPECT_EQ(g.doc().node(sampler)->param(ControlId{0}), 1.0f);
}

TEST_F(SampleTake, TheFileIsTheNextFreeNumberReadBackAsTwoChannels) {
  cable(osc, "out", sampler, "record");
  fs::create_directories(shelf());
  // Only the names matter here, as the contents are not audio. The .flac shows that a number is
  // taken whatever the extension, so the first free one is 3.
  std::ofstream(shelf() / "take-1.wav") << "x";
  std::ofstream(shelf() / "take-2.flac") << "x";
  // take-3.wav appears from elsewhere while this take is being written: it is kept, and the take
  // becomes take-4.
  backend->claim = shelf() / "take-3.wav";
  auto out = land(landing(live_of(176400, 0.25f)));
  ASSERT_TRUE(out.has_value()) << out.error();
  // Each landed entry pairs the file name with its length in frames.
  EXPECT_EQ(out->landed.front().first, "take-4.wav");
  std::ifstream kept(shelf() / "take-3.wav");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "someone else's");

  const fs::path file = shelf() / "take-4.wav";
  // libsndfile wants the format field zeroed before a file is opened for reading, which the empty
  // braces do.
  SF_INFO info{};
  SNDFILE* snd = sf_open(file.c_str(), SFM_READ, &info);
  ASSERT_NE(snd, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.frames, 176400);
  std::vector<float> frame(2);
  // sf_readf_float counts frames, so one frame fills both floats, left first.
  EXPECT_EQ(sf_readf_float(snd, frame.data(), 1), 1);
  EXPECT_EQ(frame, (std::vector<float>{0.25f, -0.25f}));
  sf_close(snd);

  const SampleRef* ref = g.doc().node(sampler)->sample(ControlId{take::sample_control(g.doc(), reg, sampler)->second});
  ASSERT_NE(ref, nullptr);
  // The reference carries the file's name without its extension and no path. The checksum below
  // ties it to the exact bytes on the shelf.
  EXPECT_EQ(ref->name, "take-4");
  EXPECT_EQ(ref->path, std::nullopt);
  EXPECT_EQ(ref->channels, 2);
  EXPECT_EQ(ref->frames, 176400u);
  EXPECT_EQ(ref->sample_rate, 44100u);
  EXPECT_EQ(ref->sha256, samples::file_sha256(storage, file).value());
}

TEST_F(SampleTake, ARefusedTransactionKeepsTheFileAndNotTheEdit) {
  cable(osc, "out", sampler, "record");
  const std::string before = content();
  // Makes the first command of the landing's transaction fail, at a point where the file has
  // already been written. Unlike the earlier refusals this one leaves a file on the shelf: the
  // recording is kept even though the patch does not take it in.
  g.refuse_command_at(0);
  EXPECT_EQ(land(landing(live_of(176400, 0.5f))).error(),
            "the take did not land: Unsupported(\"refused by a test\")");
  EXPECT_TRUE(content() == before);
  EXPECT_TRUE(fs::exists(shelf() / "take-1.wav"));
}

TEST_F(SampleTake, OfflineTakesRenderTheSourceAlone) {
  const NodeId out1 = block("audio_out", "Main");
  cable(osc, "out", out1, "in");
  cable(osc, "out", sampler, "record");
  // A distinctive position, so that the output block of the take's document can be recognised by
  // where it stands.
  g.doc_mut().set_position(sampler, Pos{7, 3});
  // The document has exactly one audio_out. It is not Main, although Main is fed by the same Osc,
  // and it stands where the sampler stood.
  auto doc = take::take_document(g.doc(), reg, sampler, osc, "out");
  ASSERT_TRUE(doc.has_value()) << doc.error();
  size_t outs = 0;
  for (const auto& [id, node] : doc->nodes)
    if (node.kind == "audio_out") {
      ++outs;
      EXPECT_EQ(node.pos, (Pos{7, 3}));
      EXPECT_NE(id, out1);
    }
  EXPECT_EQ(outs, 1u);

  auto played = land(landing(), 2);
  ASSERT_TRUE(played.has_value()) << played.error();
  EXPECT_EQ(played->warnings, std::vector<std::string>{});
  // Two beats are 1 s, so half a bar is a valid length too.
  EXPECT_EQ(played->landed.front().second, 44100u);

  // A silent source, and a patch that reads an input device.
  const NodeId quiet = block("gain", "Quiet");
  // With Osc gone, the gain has nothing feeding it and plays silence into the record inlet. No
  // cable is drawn from Mic.
  ASSERT_TRUE(g.apply(cmd::RemoveNode{osc}).has_value());
  cable(quiet, "out", sampler, "record");
  block("audio_in", "Mic");
  // The landing above took take-1.wav, so this one is take-2.wav. Silence does not refuse the
  // take; it lands with both warnings, the silence first.
  auto silent = land(landing(), 2);
  ASSERT_TRUE(silent.has_value()) << silent.error();
  EXPECT_EQ(silent->warnings,
            (std::vector<std::string>{
                "Quiet made no sound during the take, so take-2.wav is silence \u2014 a controller played by hand and "
                "anything arriving at an input device are not in an offline take; record it live in the standalone, or "
                "freeze a keyboard (\u2325R on it) and record the clip",
                "this chain reads an input device, which an offline take cannot hear \u2014 that part of it is silence "
                "in the file"}));
}

// What an outside reader makes of a file: the command's first line of output, or nothing when the
// tool is not installed.
std::optional<std::string> tool_says(const std::string& tool, const std::string& args, const fs::path& file) {
  // `command -v` exits with a nonzero status when the shell cannot find the tool.
  if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) return std::nullopt;
  FILE* pipe = ::popen((tool + " " + args + " '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  // The pipe is read to its end and the newline is kept, which is why the expected values below
  // end in one.
  return out;
}

TEST_F(SampleTake, OutsideReadersAgree) {
  cable(osc, "out", sampler, "record");
  ASSERT_TRUE(land(landing(live_of(176400, 0.25f))).has_value());
  const fs::path file = shelf() / "take-1.wav";
  // Set when at least one tool has read the file. If neither is installed the test reports a skip,
  // so a pass means that an outside reader really agreed.
  bool read = false;
  if (const auto channels = tool_says("soxi", "-c", file)) {
    EXPECT_EQ(*channels, "2\n");
    EXPECT_EQ(tool_says("soxi", "-r", file), "44100\n");
    // The count is per channel, so it equals the number of frames and not twice that.
    EXPECT_EQ(tool_says("soxi", "-s", file), "176400\n");
    read = true;
  }
  if (const auto info = tool_says("sndfile-info", "", file)) {
    EXPECT_NE(info->find("Channels    : 2"), std::string::npos) << *info;
    EXPECT_NE(info->find("Sample Rate : 44100"), std::string::npos) << *info;
    EXPECT_NE(info->find("Frames      : 176400"), std::string::npos) << *info;
    read = true;
  }
  if (!read) GTEST_SKIP() << "neither soxi (sox) nor sndfile-info is installed, so no outside reader checked the take";
}

}  // namespace
}  // namespace vesk::take_test::sample
