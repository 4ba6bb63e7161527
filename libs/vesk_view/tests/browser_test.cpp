// The module browser: the sections of its listing (order, search, filters, ports, recents), its
// swap and load-into modes, Enter on the selected row, what each row does (kinds with and without
// companions, refusals, patches, patterns, binding sets, swaps), the shelf lists, the ghost sizes,
// the companions hint and one row's texts and painting.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <fstream>

#include "editor_fixture.hpp"
#include "vesk_editor/browser/browser.hpp"
#include "vesk_editor/browser/listing.hpp"
#include "vesk_editor/place/spawn.hpp"
#include "vesk_format/patch.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/userlib.hpp"
#include "vesk_node/pattern.hpp"
#include "vesk_node/search.hpp"
#include "vesk_node/vocab.hpp"
#include "vesk_view/browser/row.hpp"
#include "vesk_view/paint/recording.hpp"

namespace vesk::editor::test {
namespace {

namespace listing = browser::listing;
using browser::RowItem;
using listing::Section;

// Keeps order and repeats, so a comparison also catches a section in the wrong place. The untitled
// section of search hits appears as an empty string.
std::vector<std::string> titles_of(const std::vector<Section>& sections) {
  std::vector<std::string> out;
  for (const Section& s : sections) out.push_back(s.title);
  return out;
}

// The kind must be one the registry knows, as the lookup is dereferenced unchecked. The terminal
// flag is worked out the way the listing does it, so that these rows compare equal to listed ones.
RowItem kind_row(std::string_view kind) {
  return RowItem::Kind{nodes::shared_registry().get(kind)->id, std::nullopt, kinds::is_boundary_terminal(kind)};
}

shelf::DocRow doc_row(LibraryKind shelf, std::string name) {
  shelf::DocRow row;
  row.source = shelf::DocSource::library(fs::path("/lib") / name);
  // The title is the part after the last slash: "bass/Sub" gives "Sub". With no slash, rfind
  // returns npos, and adding 1 wraps to 0, so the whole name is the title.
  row.title = name.substr(name.rfind('/') + 1);
  // Moved from last, since the source and the title above still read the name.
  row.name = std::move(name);
  row.shelf = shelf;
  return row;
}

// Makes a lane of one point per step, at positions 0 to steps - 1 and all at 0.5. The tests vary
// the role and the number of steps, which decide what block can hold the lane.
SeqLane step_lane(std::string name, Role role, uint32_t steps) {
  SeqLane lane;
  lane.name = std::move(name);
  lane.role = role;
  lane.resolution = steps;
  std::vector<Point> points;
  for (uint32_t i = 0; i < steps; ++i) points.push_back(Point::plain(float(i), 0.5f));
  lane.content = Sequence::Points{std::move(points), std::nullopt};
  return lane;
}

// ---- The listing, through `listing::sections` ----

struct Listing : ::testing::Test {
  const Registry& registry = nodes::shared_registry();
  // Deliberately not in alphabetical order: the patterns section is expected to list them in the
  // order given here.
  std::vector<std::string> sequences{"riff", "Bassline"};
  std::vector<std::string> bindings{"live-rig"};
  std::vector<shelf::DocRow> patches{doc_row(LibraryKind::patches, "Pluck"),
                                     doc_row(LibraryKind::patches, "bass/Sub"),
                                     doc_row(LibraryKind::presets, "EP")};
  std::vector<RowItem> recents{kind_row("vca"), RowItem::Pattern{"riff"}};
  // The listing is handed no document, so this id need not belong to a real block. What counts is
  // that a scope is given, which means inside a subgrid.
  const NodeId shell{9, 0};

  // Passes the fixture's current recents and shelves on each call, so a test can change those
  // members and list again.
  std::vector<Section> at(std::optional<NodeId> scope, std::string_view query,
                          uint8_t filter = listing::kAllCategories) const {
    return listing::sections(registry, scope, query, filter, recents, listing::Shelves{sequences, patches, bindings});
  }
  // The category sections the registry gives at the top grid, Structure aside.
  std::vector<std::string> category_titles() const {
    // Structure is left out because its place varies: after the categories at the top grid, but
    // right after the recents inside a subgrid.
    std::vector<std::string> out;
    for (const auto& [category, specs] : registry.specs_by_category())
      if (category != Category::Structure) out.push_back(listing::category_title(static_cast<uint8_t>(category)));
    return out;
  }
};

TEST_F(Listing, TheTopGridListsRecentCategoriesStructurePatternsBindingsThenTheLibrary) {
  const std::vector<Section> sections = at(std::nullopt, "");
  std::vector<std::string> expected{"recent"};
  const std::vector<std::string> categories = category_titles();
  expected.insert(expected.end(), categories.begin(), categories.end());
  for (const char* t : {"structure", "patterns", "bindings", "patches", "patches \u00b7 bass", "presets"})
    expected.push_back(t);
  EXPECT_EQ(titles_of(sections), expected);
  // The expected titles are built from the registry, so the first and last category are also
  // pinned by name. Otherwise a changed category order would alter both sides of the comparison
  // alike.
  EXPECT_EQ(categories.front(), "note i/o");
  EXPECT_EQ(categories.back(), "i/o");

  // The lambda's return type drops the reference, so it hands back a copy of the section. Binding
  // a const reference to that copy, as io does below, keeps it alive to the end of the test.
  const auto find = [&](std::string_view title) {
    return *std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.title == title; });
  };
  EXPECT_EQ(find("recent").rows, recents);
  EXPECT_EQ(find("structure").rows, std::vector<RowItem>{listing::subgrid_row()});
  EXPECT_EQ(find("patterns").rows, (std::vector<RowItem>{RowItem::Pattern{"riff"}, RowItem::Pattern{"Bassline"}}));
  EXPECT_EQ(find("bindings").rows, std::vector<RowItem>{RowItem::Bindings{"live-rig"}});
  EXPECT_EQ(find("patches \u00b7 bass").rows, std::vector<RowItem>{RowItem::Doc{patches[1]}});
  // A category's rows are its kinds in registry order, terminals marked.
  const Section& io = find("i/o");
  ASSERT_FALSE(io.rows.empty());
  for (const RowItem& row : io.rows) {
    const auto* kind = row.as<RowItem::Kind>();
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->terminal, kinds::is_boundary_terminal(kind->kind)) << kind->kind;
    // Without a query there is no knob match to show, so a browsed row carries none.
    EXPECT_FALSE(kind->knob);
  }
}

TEST_F(Listing, InsideASubgridStructureFollowsRecentWithItsTerminalsBeforeTheSubgridRow) {
  const std::vector<Section> sections = at(shell, "");
  ASSERT_GE(sections.size(), 3u);
  EXPECT_EQ(sections[0].title, "recent");
  EXPECT_EQ(sections[1].title, "structure");
  // The two port kinds are offered here although the top grid hides them, since a port needs a
  // subgrid to belong to. kind_row marks both as terminals.
  EXPECT_EQ(sections[1].rows, (std::vector<RowItem>{kind_row("port_in"), kind_row("port_out"), listing::subgrid_row()}));
  EXPECT_EQ(sections[2].title, "note i/o");
  // The Structure filter alone: the same section, nothing after it.
  const std::vector<Section> only = at(shell, "", listing::kStructure);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].rows, sections[1].rows);
}

// Where the subgrid row and the port kinds land in a search, with the filter and scope given.
TEST_F(Listing, SearchesPlaceTheSubgridRowAndHidePortsAtTheTopGrid) {
  struct Case {
    std::string_view query;
    uint8_t filter;
    bool inside;
    // Where the subgrid row is expected among the hits: before the kinds, after them, or not at
    // all.
    enum { First, Last, Absent } subgrid;
    bool ports;  // port_in is among the hits
  };
  const uint8_t oscillator = static_cast<uint8_t>(Category::Oscillator);
  // Queries are trimmed and matched without regard to case. " SubG\t" begins the name subgrid and
  // puts its row first; "grid" sits inside the name and "NEST" is one of its keywords, so both put
  // it last. "port" does not match it, and finds port_in only inside a subgrid.
  const Case cases[] = {
      {" SubG\t", listing::kAllCategories, false, Case::First, false},
      {"grid", listing::kAllCategories, false, Case::Last, false},
      {"NEST", listing::kStructure, false, Case::Last, false},
      {"port", listing::kAllCategories, false, Case::Absent, false},
      {"port", listing::kAllCategories, true, Case::Absent, true},
      {"port_in", listing::kStructure, true, Case::Absent, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query));
    const std::vector<Section> sections = at(c.inside ? std::optional(shell) : std::nullopt, c.query, c.filter);
    ASSERT_FALSE(sections.empty());
    // With a query there is no "recent"; the hits are one untitled section.
    EXPECT_EQ(sections[0].title, "");
    // The fixture has valid recents, so their absence here comes from the query and not from an
    // empty list.
    for (const Section& s : sections) EXPECT_NE(s.title, "recent");
    const std::vector<RowItem>& rows = sections[0].rows;
    const auto subgrid = std::find(rows.begin(), rows.end(), listing::subgrid_row());
    switch (c.subgrid) {
      case Case::First: EXPECT_EQ(subgrid, rows.begin()); break;
      case Case::Last: EXPECT_EQ(subgrid, rows.end() - 1); break;
      case Case::Absent: EXPECT_EQ(subgrid, rows.end()); break;
    }
    // Looks at kind rows only, as the other row variants return null from as.
    const bool ports = std::any_of(rows.begin(), rows.end(), [](const RowItem& r) {
      const auto* k = r.as<RowItem::Kind>();
      return k && listing::is_port_kind(k->kind);
    });
    EXPECT_EQ(ports, c.ports);
    // With one category chosen, each kind hit must belong to it. The subgrid row is left out of
    // this check.
    if (c.filter != listing::kAllCategories)
      for (const RowItem& r : rows)
        if (const auto* k = r.as<RowItem::Kind>(); k && k->kind != listing::kSubgridKind)
          EXPECT_EQ(static_cast<uint8_t>(registry.get(k->kind)->category), c.filter) << k->kind;
  }
  // "nest" with the Oscillator filter offers nothing at all.
  EXPECT_TRUE(at(std::nullopt, "nest", oscillator).empty());
}

TEST_F(Listing, AKnobMatchCarriesItsKnobAndPatternsBindingsAndPatchesAreSearchedToo) {
  // The registry's own search supplies the expected kind and knob, so the test does not depend on
  // which module happens to have a cutoff.
  const std::vector<Hit> hits = search_hits(registry, "cutoff");
  const auto by_knob = std::find_if(hits.begin(), hits.end(), [](const Hit& h) { return h.knob.has_value(); });
  ASSERT_NE(by_knob, hits.end());
  const std::vector<Section> sections = at(std::nullopt, "cutoff");
  const std::vector<RowItem>& rows = sections[0].rows;
  const RowItem expected = RowItem::Kind{by_knob->spec->id, by_knob->knob, false};
  EXPECT_NE(std::find(rows.begin(), rows.end(), expected), rows.end());

  // Spaces and capitals do not matter here either. No kind matches "riff", so there is no untitled
  // section, whereas "live" finds kinds as well as the binding set and gives both sections.
  EXPECT_EQ(titles_of(at(std::nullopt, "  RIFF ")), std::vector<std::string>{"patterns"});
  EXPECT_EQ(titles_of(at(std::nullopt, "live")), (std::vector<std::string>{"", "bindings"}));
  EXPECT_EQ(titles_of(at(std::nullopt, "pluck")), std::vector<std::string>{"patches"});
}

TEST_F(Listing, AFilterOtherThanAllLeavesOnlyItsCategory) {
  const uint8_t filter = static_cast<uint8_t>(Category::Filter);
  // Unfiltered, "riff" would find the saved pattern and "pluck" the patch. With a category chosen,
  // neither may come through.
  for (const std::string_view query : {"", "riff", "pluck"}) {
    for (const Section& s : at(std::nullopt, query, filter)) {
      EXPECT_TRUE(s.title == "" || s.title == "filter") << query << " " << s.title;
      for (const RowItem& row : s.rows) EXPECT_NE(row.as<RowItem::Kind>(), nullptr);
    }
  }
  // The loops above would also pass on empty listings, so this line makes sure that the filter
  // does leave its own section when there is no query.
  EXPECT_EQ(titles_of(at(std::nullopt, "", filter)), std::vector<std::string>{"filter"});
}

TEST_F(Listing, RecentsShowOnlyWhileTheyAreStillValid) {
  const shelf::DocRow gone = doc_row(LibraryKind::patches, "Gone");
  // The first four each fail in their own way: a port kind is not valid at the top grid, and the
  // pattern, the binding set and the patch are on no shelf. The last two are valid and keep their
  // order.
  recents = {kind_row("port_in"), RowItem::Pattern{"deleted"}, RowItem::Bindings{"old"}, RowItem::Doc{gone},
             RowItem::Doc{patches[0]},  RowItem::Bindings{"live-rig"}};
  const std::vector<Section> top = at(std::nullopt, "");
  EXPECT_EQ(top[0].rows, (std::vector<RowItem>{RowItem::Doc{patches[0]}, RowItem::Bindings{"live-rig"}}));
  const std::vector<Section> inside = at(shell, "");
  EXPECT_EQ(inside[0].rows,
            (std::vector<RowItem>{kind_row("port_in"), RowItem::Doc{patches[0]}, RowItem::Bindings{"live-rig"}}));
  // Neither row can be shown: the pattern is gone, and a swap row is no recent even though its
  // kind exists. With nothing left, the section disappears along with its title.
  recents = {RowItem::Pattern{"deleted"}, RowItem::Swap{"x", registry.get("vca")->id, 50}};
  EXPECT_NE(at(std::nullopt, "")[0].title, "recent");
}

TEST(BrowserRecents, ReAddingMovesToTheFrontASeventhDropsTheOldestSwapsAreNeverKept) {
  browser::Browser b;
  const Registry& registry = nodes::shared_registry();
  const char* kinds[] = {"vca", "lfo", "ladder", "svf", "mixer", "delay", "chorus"};
  // Each new row goes to the front and the list holds six, so after seven kinds it reads chorus,
  // delay, mixer, svf, ladder, lfo.
  for (const char* k : kinds) b.remember(kind_row(k));
  ASSERT_EQ(b.recents.size(), 6u);
  EXPECT_EQ(b.recents.front(), kind_row("chorus"));
  EXPECT_EQ(b.recents.back(), kind_row("lfo"));  // "vca", the oldest, went
  // Ladder is fifth at this point and moves to the front without a second copy, so nothing has to
  // drop out and lfo stays last.
  b.remember(kind_row("ladder"));
  EXPECT_EQ(b.recents.front(), kind_row("ladder"));
  EXPECT_EQ(b.recents.size(), 6u);
  EXPECT_EQ(std::count(b.recents.begin(), b.recents.end(), kind_row("ladder")), 1);
  // A knob match is another row than the bare kind.
  b.remember(RowItem::Kind{registry.get("ladder")->id, "cutoff", false});
  // The knob row came in as a seventh entry and pushed out lfo; the bare ladder row is still
  // there, now in second place.
  EXPECT_EQ(std::count(b.recents.begin(), b.recents.end(), kind_row("ladder")), 1);
  const std::vector<RowItem> before = b.recents;
  b.remember(RowItem::Swap{"drop-in", registry.get("svf")->id, 100});
  EXPECT_EQ(b.recents, before);
}

// The index runs through the sections as if they were one list, and an empty section takes no
// number: 0 and 1 are in "a", 2 is the first row of "c", and 3 is past the end and gives null.
TEST(BrowserRows, RowAtCountsAcrossSections) {
  const std::vector<Section> sections{{"a", {RowItem::Pattern{"0"}, RowItem::Pattern{"1"}}},
                                      {"b", {}},
                                      {"c", {RowItem::Pattern{"2"}}}};
  EXPECT_EQ(*listing::row_at(sections, 1), RowItem::Pattern{"1"});
  EXPECT_EQ(*listing::row_at(sections, 2), RowItem::Pattern{"2"});
  EXPECT_EQ(listing::row_at(sections, 3), nullptr);
  EXPECT_EQ(listing::row_count(sections), 3u);
}

// ---- The browser on the editor ----

// The same blocks, cables and amounts (a rolled-back edit may leave its ids' generations moved on).
void expect_same_patch(const Document& a, const Document& b) {
  // Cables and their amounts are stored apart, so both are compared. The history is not, and tests
  // that care about it check position() as well.
  EXPECT_EQ(a.nodes, b.nodes);
  EXPECT_EQ(a.edges, b.edges);
  EXPECT_EQ(a.edge_amounts, b.edge_amounts);
}

// Gives each test an editor whose library, preferences and MIDI settings lie in a scratch folder,
// so that no test reads what another one saved or the user's own files.
struct BrowserEditor : ::testing::Test {
  QuietEnv env;
  Scratch t;
  EnvVar library{"VESK_LIBRARY", (t / "lib").string()};
  EnvVar prefs_file{"VESK_PREFS", (t / "prefs.toml").string()};
  EnvVar midi_file{"VESK_MIDI_CONFIG", (t / "midi.toml").string()};
  // Built after the paths above because members are initialised in declaration order, and
  // destroyed before them because destruction runs the other way.
  std::unique_ptr<Editor> e = editor_on(home_at(t.path));
  const Registry& registry = nodes::shared_registry();

  // Takes the messages out of the outbox, so a second call returns only what was said since the
  // first.
  std::vector<std::string> statuses() { return take_statuses(*e); }
  size_t position() const { return e->builder.history_position(); }
  // The label of the entry at the current position, which is the latest edit as long as nothing
  // was undone. It is empty when there is no such entry.
  std::string last_label() const {
    const TransactionRecord* entry = e->builder.history().entry(position());
    return entry ? entry->label : std::string();
  }
  // An empty document already has one node, which is not a block the user placed; subtracting it
  // makes the count 0 once the sole add is undone.
  size_t blocks() const { return e->builder.doc().nodes.size() - 1; }
  size_t count_kind(std::string_view kind) const {
    size_t n = 0;
    for (const auto& [id, node] : e->builder.doc().nodes) n += node.kind == kind;
    return n;
  }
  void save_sequence(std::string_view name, std::vector<SeqLane> lanes) {
    // ASSERT_TRUE in a helper leaves the helper and not the test, so after a failed save the test
    // runs on and fails again at its own checks.
    ASSERT_TRUE(persist::save_sequence(e->storage, name, SequenceDoc::make(std::string(name), std::move(lanes))));
  }
  // A patch on the patches shelf holding one oscillator, and its row.
  shelf::DocRow shelved(const std::string& name) {
    // A builder of its own, so making the file leaves the editor's document and history untouched.
    GraphBuilder builder(registry);
    EXPECT_TRUE(builder.add("sine_osc").has_value());
    const fs::path path = t / "lib/patches" / (name + ".veskpatch");
    // An ofstream does not create folders, so the patches folder has to exist before the file is
    // opened.
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a test reads it.
    std::ofstream(path) << encode_patch_file(builder.doc(), builder.history(), PatchMeta{});
    shelf::DocRow row;
    row.source = shelf::DocSource::library(path);
    row.name = name;
    row.title = name;
    return row;
  }
};

TEST_F(BrowserEditor, OpeningResetsTheStateAndSwapSelectionOpensSwapMode) {
  // Each field gets a value that opening must replace, since on a fresh browser the checks below
  // would pass without any reset.
  e->browser.query = "old";
  e->browser.selected = 4;
  e->browser.filter = 3;
  e->browser.carried = kind_row("vca");
  e->browser.load_target = NodeId{5, 0};
  e->open_browser(Pos{3, 4});
  EXPECT_TRUE(e->browser_open);
  EXPECT_TRUE(e->browser.focus_request);
  EXPECT_EQ(e->browser.query, "");
  EXPECT_EQ(e->browser.selected, 0u);
  EXPECT_EQ(e->browser.filter, listing::kAllCategories);
  EXPECT_FALSE(e->browser.carried);
  EXPECT_FALSE(e->browser.load_target);
  EXPECT_FALSE(e->swap_target);
  EXPECT_EQ(e->browser.place, (Pos{3, 4}));

  const NodeId osc = *e->builder.add("saw_osc");
  e->selection.set_nodes(std::vector{osc});
  // Set to check that the modes exclude each other: entering swap mode must clear the block a
  // pattern was to be loaded into.
  e->browser.load_target = osc;
  EXPECT_TRUE(e->swap_selection());
  EXPECT_EQ(e->swap_target, osc);
  EXPECT_FALSE(e->browser.load_target);
  EXPECT_EQ(e->browser.place, (Pos{3, 4}));  // a swap keeps the place
  e->close_browser();
  EXPECT_FALSE(e->browser_open);
  EXPECT_FALSE(e->swap_target);
}

TEST_F(BrowserEditor, SwapModeListsTheCandidatesInOneSection) {
  const NodeId osc = *e->builder.add("sine_osc");
  e->open_swap_browser(osc);
  const std::vector<Section> sections = e->listing();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "swap sine_osc 1 (sine_osc) for\u2026");
  // Asked of the builder with an empty query, matching the browser's state after opening, so the
  // rows must agree with it one by one and in order.
  const std::vector<SwapCandidate> candidates = e->builder.swap_candidates(osc, "");
  ASSERT_EQ(sections[0].rows.size(), candidates.size());
  // Record that both kinds of note were met. If the registry gave only lossless candidates, the
  // loop would pass without checking the other branch.
  bool lossless = false, lossy = false;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const auto* row = sections[0].rows[i].as<RowItem::Swap>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->kind, candidates[i].spec->id);
    EXPECT_EQ(row->compatibility, candidates[i].compatibility);
    if (candidates[i].report.is_lossless()) {
      lossless = true;
      EXPECT_EQ(row->note, "drop-in \u2014 every cable and knob carries over");
    } else {
      // A lossy swap says in the row itself what it would lose, in the words of the builder's own
      // report.
      lossy = true;
      EXPECT_EQ(row->note, candidates[i].report.summary());
    }
  }
  EXPECT_TRUE(lossless && lossy);

  // The filter keeps its category's candidates; one none of them has leaves nothing.
  e->browser.filter = static_cast<uint8_t>(Category::Filter);
  const std::vector<browser::listing::Section> filtered = e->listing();  // kept: the loop reads its rows
  ASSERT_FALSE(filtered.empty());
  for (const RowItem& row : filtered[0].rows)
    EXPECT_EQ(registry.get(row.as<RowItem::Swap>()->kind)->category, Category::Filter);
  // An oscillator has no candidate in this category, and then the section is dropped altogether,
  // title included.
  e->browser.filter = static_cast<uint8_t>(Category::Io);
  EXPECT_TRUE(e->listing().empty());

  // Enter on a candidate retypes the block and closes the browser; nothing is remembered.
  e->browser.filter = listing::kAllCategories;
  // Narrows the list so that the wanted kind is its first row, which is the one selected since the
  // browser opened.
  e->browser.query = "saw_osc";
  ASSERT_EQ(e->listing()[0].rows[0].as<RowItem::Swap>()->kind, "saw_osc");
  EXPECT_TRUE(e->browser_activate_selected());
  EXPECT_EQ(e->builder.doc().node(osc)->kind, "saw_osc");
  EXPECT_FALSE(e->browser_open);
  EXPECT_TRUE(e->browser.recents.empty());
  // A swap row outside swap mode does nothing.
  EXPECT_FALSE(e->add_item(RowItem::Swap{"", registry.get("ladder")->id, 90}, {}));
  EXPECT_EQ(e->builder.doc().node(osc)->kind, "saw_osc");
}

TEST_F(BrowserEditor, LoadIntoModeListsTheSavedPatternsByTheQueryAsTyped) {
  const NodeId seq = *e->builder.add("sequencer");
  const std::string name = e->builder.doc().node(seq)->name;
  save_sequence("riff", {step_lane("pitch", Role::Pitch, 16)});
  save_sequence("Bassline", {step_lane("pitch", Role::Pitch, 16)});
  e->open_load_browser(seq);
  // The patterns were saved after the editor was built and the test refreshes nothing, so opening
  // this mode must read the shelf itself.
  EXPECT_EQ(e->saved_sequences.size(), 2u);
  std::vector<Section> sections = e->listing();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].title, "load into " + name + " (sequencer)\u2026");
  EXPECT_EQ(sections[0].rows.size(), 2u);
  // Case is ignored in this mode as in the ordinary search, but a leading space counts as part of
  // the query and matches no name.
  e->browser.query = "RIFF";
  EXPECT_EQ(e->listing()[0].rows, std::vector<RowItem>{RowItem::Pattern{"riff"}});
  e->browser.query = " riff";  // not trimmed in this mode
  EXPECT_TRUE(e->listing().empty());

  e->browser.query = "riff";
  const size_t before = position();
  EXPECT_TRUE(e->browser_activate_selected());
  // Loading is one history entry, however many lanes the pattern fills, so one undo takes it back.
  EXPECT_EQ(position(), before + 1);
  EXPECT_EQ(last_label(), "load riff into " + name);
  EXPECT_EQ(e->browser.recents, std::vector<RowItem>{RowItem::Pattern{"riff"}});
  EXPECT_EQ(blocks(), 1u);  // loaded into the block, nothing added
}

TEST_F(BrowserEditor, EnterFindsTheRowByCountingAcrossSectionsAndAlwaysCloses) {
  // With companions on, the chosen kind could bring further blocks along and blur the count of one
  // below.
  e->companions = false;
  e->open_browser(Pos{2, 2});
  std::vector<Section> sections = e->listing();
  ASSERT_GE(sections.size(), 2u);
  ASSERT_EQ(sections[0].title, "note i/o");  // no recents yet
  // Rows are counted from 0 across the sections, so the size of the first section is the index of
  // the first row in the second.
  e->browser.selected = sections[0].rows.size();
  const auto* wanted = sections[1].rows[0].as<RowItem::Kind>();
  ASSERT_NE(wanted, nullptr);
  EXPECT_TRUE(e->browser_activate_selected());
  EXPECT_FALSE(e->browser_open);
  EXPECT_EQ(count_kind(wanted->kind), 1u);
  EXPECT_EQ(e->browser.recents, std::vector<RowItem>{sections[1].rows[0]});
  for (const auto& [id, node] : e->builder.doc().nodes)
    if (node.kind == wanted->kind) EXPECT_EQ(node.pos, (Pos{2, 2}));

  // An empty listing: nothing happens and the browser stays open as it was.
  e->open_browser(Pos{});
  e->browser.query = "no such module anywhere";
  ASSERT_TRUE(e->listing().empty());
  const size_t before = position();
  // There is no row to act on, so Enter is ignored and the query stays for the user to correct.
  EXPECT_FALSE(e->browser_activate_selected());
  EXPECT_TRUE(e->browser_open);
  EXPECT_EQ(e->browser.query, "no such module anywhere");
  EXPECT_EQ(position(), before);

  // A row found whose action fails still closes the browser.
  e->browser.query = "";
  // Puts a name in the editor's list that has no file behind it. The listing offers it, since it
  // works from the names, and the failure comes only when the row is activated.
  e->saved_sequences = {"never-saved"};
  sections = e->listing();
  size_t index = 0;
  for (const Section& s : sections) {
    if (s.title == "patterns") break;
    // Adds up the rows of the sections before "patterns", which gives the index of that section's
    // first row.
    index += s.rows.size();
  }
  e->browser.selected = index;
  (void)e->take_outbox();
  EXPECT_FALSE(e->browser_activate_selected());
  EXPECT_FALSE(e->browser_open);
  // The outbox was emptied just before Enter, so this one message belongs to the failed load.
  ASSERT_EQ(statuses().size(), 1u);  // the loader's refusal
}

TEST_F(BrowserEditor, AKindArrivesWithItsCompanionsInOneEntryOrBare) {
  e->companions = true;
  const size_t before = position();
  EXPECT_TRUE(e->add_item(kind_row("vca"), Pos{6, 2}));
  // The vca, its envelope and the cable between them make one entry, so the single undo below
  // leaves no blocks.
  EXPECT_EQ(position(), before + 1);
  EXPECT_EQ(count_kind("vca"), 1u);
  EXPECT_EQ(count_kind("adsr_env"), 1u);
  EXPECT_EQ(e->builder.doc().edges.size(), 1u);
  e->undo();
  EXPECT_EQ(blocks(), 0u);

  e->companions = false;
  EXPECT_TRUE(e->add_item(kind_row("vca"), Pos{6, 2}));
  EXPECT_EQ(count_kind("vca"), 1u);
  EXPECT_EQ(count_kind("adsr_env"), 0u);
  // The kind was added twice but is listed once, and the companion that came with it the first
  // time is not remembered.
  EXPECT_EQ(e->browser.recents, std::vector<RowItem>{kind_row("vca")});

  // The subgrid row adds an empty shell.
  EXPECT_TRUE(e->add_item(listing::subgrid_row(), Pos{}));
  EXPECT_EQ(count_kind("subgrid"), 1u);
}

// Every refusal of an added kind leaves the document, the history, the recents and the outbox as
// they were.
TEST_F(BrowserEditor, RefusedKindsChangeNothingAndSaySilently) {
  // Each row of the table is tried both through add_kind and through add_item, and must be refused
  // by both.
  struct Case {
    const char* what;
    std::string_view kind;
    bool companions;
    bool refuse;  // the edit layer refuses the next command
    bool in_missing_scope;
  };
  const Case cases[] = {
      {"a kind this build lacks", "warp_osc", false, false, false},
      {"a port kind at the top grid", "port_in", false, false, false},
      {"a port kind at the top grid, companions on", "port_out", true, false, false},
      {"a refused command", "sine_osc", false, true, false},
      {"a refused command with companions", "vca", true, true, false},
      {"a grid that is gone", "sine_osc", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh editor for each case, so that a scope path or an armed refusal from the case before
    // cannot cause this one's result.
    e = editor_on(home_at(t.path));
    (void)e->take_outbox();
    e->companions = c.companions;
    // An id the document does not hold, as if the subgrid being viewed had been removed.
    if (c.in_missing_scope) e->scope_path = {NodeId{77, 0}};
    // The snapshot keeps the earlier document alive for the comparison, whatever the builder does
    // afterwards.
    const std::shared_ptr<const Document> doc = e->builder.snapshot();
    const size_t before = position();
    if (c.refuse) e->builder.refuse_command_at(0);
    EXPECT_FALSE(e->add_kind(c.kind, Pos{1, 1}));
    // Armed again so that the second attempt also meets a refused command.
    if (c.refuse) e->builder.refuse_command_at(0);
    // The row says it is not a terminal even for the port kinds, so the refusal has to come from
    // the kind itself and not from this flag.
    EXPECT_FALSE(e->add_item(RowItem::Kind{c.kind, std::nullopt, false}, Pos{1, 1}));
    expect_same_patch(e->builder.doc(), *doc);
    EXPECT_EQ(position(), before);
    EXPECT_TRUE(e->browser.recents.empty());
    // A refused kind says nothing, unlike a pattern that fails to load, which leaves a status
    // message.
    EXPECT_TRUE(e->outbox().empty());
  }
}

TEST_F(BrowserEditor, APatchRowInsertsTheDocumentAsASubgridAndIsRemembered) {
  const shelf::DocRow pad = shelved("pad");
  const RowItem row = RowItem::Doc{pad};
  EXPECT_TRUE(e->add_item(row, Pos{4, 1}));
  EXPECT_EQ(count_kind("subgrid"), 1u);
  EXPECT_EQ(e->browser.recents, std::vector<RowItem>{row});
  // The same row, but pointing to a file that does not exist: the insert fails and the row is not
  // remembered.
  shelf::DocRow gone = pad;
  gone.source = shelf::DocSource::library(t / "lib/patches/none.veskpatch");
  EXPECT_FALSE(e->add_item(RowItem::Doc{gone}, Pos{}));
  EXPECT_EQ(e->browser.recents.size(), 1u);
}

TEST_F(BrowserEditor, AddingASequenceHostsItReportsWarningsAndRollsBackARefusedFill) {
  // Pitch and gate lanes on the kind that holds most of them, two lanes left over.
  save_sequence("riff", {step_lane("p", Role::Pitch, 16), step_lane("g", Role::Gate, 16),
                         step_lane("x", Role::Pitch, 16), step_lane("y", Role::Gate, 16)});
  // Read back from the shelf, so the expected host and warnings come from the same data that the
  // browser will load.
  const SequenceDoc riff = *persist::load_sequence(e->storage, "riff");
  const ModuleSpec* host = pattern_host(registry, riff);
  ASSERT_NE(host, nullptr);
  // Run only for its warnings, so the node id is a placeholder and the commands are thrown away.
  // The two lanes without a place give one warning each.
  std::vector<std::string> warnings =
      fill_commands(NodeId{1, 0}, registry.arrays(host->id), riff).warnings;
  ASSERT_EQ(warnings.size(), 2u);
  (void)e->take_outbox();
  const size_t before = position();
  EXPECT_TRUE(e->add_item(RowItem::Pattern{"riff"}, Pos{2, 3}));
  // Adding the host and filling it are one entry, so one undo removes both.
  EXPECT_EQ(position(), before + 1);
  EXPECT_EQ(last_label(), fmt::format("add {} holding riff", host->id));
  EXPECT_EQ(count_kind(host->id), 1u);
  // One status carries everything: the name and the host first, then each warning after a
  // semicolon.
  EXPECT_EQ(statuses(), std::vector<std::string>{
                            fmt::format("riff \u2192 {}; {}; {}", host->id, warnings[0], warnings[1])});
  EXPECT_EQ(e->browser.recents, std::vector<RowItem>{RowItem::Pattern{"riff"}});

  // The fill refused: the host block goes with it.
  e->builder.refuse_command_at(1);
  const std::shared_ptr<const Document> doc = e->builder.snapshot();
  // Commands count from 0: command 0 adds the host and command 1 starts to fill it. The refusal
  // therefore comes when the block is already in, and the documents match again only if the add is
  // rolled back.
  EXPECT_FALSE(e->add_sequence(kRootId, "riff", riff, Pos{}));
  expect_same_patch(e->builder.doc(), *doc);
  // Still the one entry from the successful add above.
  EXPECT_EQ(position(), before + 1);
  EXPECT_EQ(statuses(), std::vector<std::string>{"riff did not load: refused by a test is not supported"});

  // Nothing can hold it: the name quoted, the lane kinds in order.
  SequenceDoc nothing = SequenceDoc::make("odd \"one\"", {step_lane("a", Role::Cv, 4096), step_lane("b", Role::Gate, 4096)});
  // Checks the premise that lanes of 4096 steps fit no module. If a module that can hold them is
  // ever added, the test stops here and not at a confusing message.
  ASSERT_EQ(pattern_host(registry, nothing), nullptr);
  EXPECT_FALSE(e->add_sequence(kRootId, "odd \"one\"", nothing, Pos{}));
  // The name contains quotes itself, so they appear escaped inside the quoted name.
  EXPECT_EQ(statuses(), std::vector<std::string>{"no module here can hold \"odd \\\"one\\\"\" \u2014 its lanes are cv, gate"});
  expect_same_patch(e->builder.doc(), *doc);

  // A pattern that is not saved: the loader's refusal, nothing remembered.
  EXPECT_FALSE(e->add_item(RowItem::Pattern{"gone"}, Pos{}));
  EXPECT_EQ(statuses().size(), 1u);
  // The one remembered row is the riff that loaded; neither the refusals nor the missing pattern
  // added to it.
  EXPECT_EQ(e->browser.recents.size(), 1u);
}

TEST_F(BrowserEditor, ABindingSetLoadsButIsNeverRemembered) {
  (void)e->builder.add("sine_osc");
  (void)e->save_bindings_as("live-rig");
  e->refresh_shelves();
  EXPECT_EQ(e->binding_set_names, std::vector<std::string>{"live-rig"});
  (void)e->load_bindings_named("live-rig");  // whatever stood before
  (void)e->take_outbox();
  // False does not mean that the load failed: the set is loaded, as the name below shows, but no
  // block was added and there is nothing to remember.
  EXPECT_FALSE(e->add_item(RowItem::Bindings{"live-rig"}, Pos{}));
  EXPECT_EQ(e->bindings.name(), std::optional<std::string>("live-rig"));
  EXPECT_FALSE(statuses().empty());
  EXPECT_TRUE(e->browser.recents.empty());
  // A name that is no shelf name is the loader's refusal, not a path.
  (void)e->take_outbox();
  EXPECT_FALSE(e->add_item(RowItem::Bindings{"../../etc/passwd"}, Pos{}));
  // The refused name leaves the set loaded before in place.
  EXPECT_EQ(e->bindings.name(), std::optional<std::string>("live-rig"));
  EXPECT_FALSE(e->add_item(RowItem::Pattern{"../../etc/passwd"}, Pos{}));
  // Neither refusal was read in between, so one call returns both in order: the binding set first,
  // then the sequence.
  const std::vector<std::string> refused = statuses();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_TRUE(refused[0].starts_with("\"../../etc/passwd\" is not a usable binding set name \u2014 ")) << refused[0];
  EXPECT_TRUE(refused[1].starts_with("\"../../etc/passwd\" is not a usable sequence name \u2014 ")) << refused[1];
  // The one block is the oscillator added at the start; loading bindings places none.
  EXPECT_EQ(blocks(), 1u);
}

TEST_F(BrowserEditor, RefreshingTheShelvesDropsADeletedPatternFromRecentButKeepsItRemembered) {
  // Opened once just to stop the test if the library cannot be opened; the next line opens it
  // again for the editor to keep.
  ASSERT_TRUE(userlib::UserLibrary::open(e->storage));
  e->user_library = userlib::UserLibrary::open(e->storage);
  (void)shelved("Pluck");
  save_sequence("riff", {step_lane("p", Role::Pitch, 16)});
  e->refresh_shelves();
  EXPECT_EQ(e->saved_sequences, std::vector<std::string>{"riff"});
  ASSERT_EQ(e->patch_rows.size(), 1u);
  EXPECT_EQ(e->patch_rows[0].name, "Pluck");
  // Remembered directly and not by adding the row, so the document stays empty and only the
  // recents are under test.
  e->browser.remember(RowItem::Pattern{"riff"});
  EXPECT_EQ(e->listing()[0].title, "recent");

  // Deletes the file behind the editor's back. The listing works from the names read at the last
  // refresh, so it still offers the pattern.
  fs::remove(*persist::kSequences.path(e->storage, "riff"));
  EXPECT_EQ(e->listing()[0].title, "recent");  // until the shelves are read again
  e->refresh_shelves();
  EXPECT_TRUE(e->saved_sequences.empty());
  EXPECT_NE(e->listing()[0].title, "recent");
  // The refresh filters what is shown and not what is remembered, so the row can come back if a
  // pattern of that name is saved again.
  EXPECT_EQ(e->browser.recents, std::vector<RowItem>{RowItem::Pattern{"riff"}});
}

TEST_F(BrowserEditor, GhostSizesByRow) {
  const BlockGeometry geometry(registry, *e->seats);
  // The placement code supplies the expected size of a kind, so the ghost is held to the footprint
  // the block will take.
  const Rect vca = place::kind_rect(geometry, "vca");
  const ModuleSpec& spec = *registry.get("vca");
  struct Case {
    RowItem row;
    browser::GhostSize size;
  };
  // Rows without a kind have fixed sizes. The subgrid is a kind with a fixed size too, also when
  // it is offered as a swap; the other kinds are measured.
  const Case cases[] = {
      {RowItem::Doc{doc_row(LibraryKind::patches, "x")}, {72, 72}},
      {RowItem::Pattern{"riff"}, {180, 108}},
      {RowItem::Bindings{"live"}, {36, 36}},
      {listing::subgrid_row(), {72, 72}},
      {RowItem::Swap{"", listing::kSubgridKind, 0}, {72, 72}},
      {kind_row("vca"), {vca.width(), vca.height()}},
      {RowItem::Swap{"", spec.id, 40}, {vca.width(), vca.height()}},
  };
  for (const Case& c : cases) EXPECT_EQ(e->ghost_size(c.row), c.size);
  // A kind: its footprint's width, and the largest of its content in whole cells, 2 and its
  // footprint's height.
  EXPECT_EQ(vca.width(), spec.width * kCell);
  for (const char* kind : {"vca", "sequencer", "scope", "mixer", "sine_osc"}) {
    const ModuleSpec& s = *registry.get(kind);
    // Builds one block in a throwaway builder and returns its record by value, as the document
    // that holds it is gone when the lambda ends.
    const NodeRecord fresh = [&] {
      GraphBuilder g(registry);
      return *g.doc().node(*g.add(kind));
    }();
    const float content = e->seats->content_h(s, fresh, 0);
    // Content 2.3 cells high in a module with a height of 2 rounds up to 3 cells, while content of
    // 1.2 cells rounds to 2, which is also the least a ghost can have.
    const float cells = std::max({std::ceil(content / kCell), 2.0f, float(s.height)});
    EXPECT_EQ(e->ghost_size(kind_row(kind)), (browser::GhostSize{s.width * kCell, cells * kCell})) << kind;
  }
}

TEST(BrowserHint, CompanionLinesSortedThenTheSentence) {
  // Compares the whole text, so a new companion pair in the registry changes the expected string
  // too.
  EXPECT_EQ(browser::companion_hint(nodes::shared_registry()),
            "vca + cv \u2192 adsr_env\n\nOff drops the bare module. A vca with nothing in \"cv\" can only be silent "
            "\u2014 the status bar says which socket is empty.");
}

// ---- One row ----

TEST(BrowserRowLook, EachVariantSaysItsTexts) {
  const Registry& registry = nodes::shared_registry();
  const ModuleSpec& ladder = *registry.get("ladder");
  const ModuleSpec& out = *registry.get("audio_out");
  // The folder part of the name does not reach the row: its title is "Warm". The creator is set
  // because it becomes the text on the right.
  shelf::DocRow pad = doc_row(LibraryKind::presets, "pads/Warm");
  pad.creator = "ana";
  struct Case {
    RowItem row;
    browser::RowLook look;
  };
  std::string keywords;
  // Puts the separator before each keyword but the first, so a module with one keyword shows no
  // dot.
  for (std::string_view k : ladder.keywords) keywords += (keywords.empty() ? "" : " \u00b7 ") + std::string(k);
  // A kind row is accented when it is a terminal, a swap row when its note is the drop-in one. The
  // percentage of a swap is its compatibility number, used both on the right and in the sentence.
  const Case cases[] = {
      {RowItem::Kind{ladder.id, "cutoff", false},
       {"ladder", browser::kRowTitle, "\u00b7 cutoff", std::string(ladder.description), keywords, "has a cutoff knob"}},
      {RowItem::Kind{out.id, std::nullopt, true},
       {"audio_out", browser::kRowAccent, std::nullopt, std::string(out.description), [&] {
          std::string s;
          for (std::string_view k : out.keywords) s += (s.empty() ? "" : " \u00b7 ") + std::string(k);
          return s;
        }(), "grows an exterior port"}},
      {listing::subgrid_row(),
       {"subgrid", browser::kRowTitle, std::nullopt, "An empty subgrid shell - group modules behind one block.",
        "group \u00b7 container \u00b7 macro \u00b7 nest", std::nullopt}},
      {RowItem::Doc{pad},
       {"\u25a3 Warm", browser::kRowTitle, std::nullopt, "Patch \u2014 inserts a copy as a subgrid wearing its name.",
        "ana", std::nullopt}},
      {RowItem::Pattern{"riff"},
       {"\u266b riff", browser::kRowTitle, std::nullopt, "Saved pattern \u2014 adds a sequencer holding it.", "",
        std::nullopt}},
      {RowItem::Bindings{"live"},
       {"\u2388 live", browser::kRowTitle, std::nullopt,
        "MIDI bindings \u2014 loads this set; the patch remembers it by name.", "", std::nullopt}},
      {RowItem::Swap{std::string(listing::kDropIn), registry.get("svf")->id, 100},
       {"svf", browser::kRowAccent, std::nullopt, std::string(listing::kDropIn), "100%",
        "Enter swaps in place \u2014 keeps 100% of the block's cables and knobs"}},
      {RowItem::Swap{"loses drive", registry.get("svf")->id, 80},
       {"svf", browser::kRowTitle, std::nullopt, "loses drive", "80%",
        "Enter swaps in place \u2014 keeps 80% of the block's cables and knobs"}},
  };
  for (const Case& c : cases) EXPECT_EQ(browser::row_look(registry, c.row), c.look) << c.look.title;
}

TEST(BrowserRowPaint, FillsTextsAndTheirPlaces) {
  const browser::RowLook look{"ladder", browser::kRowTitle, "\u00b7 cutoff", "a filter", "vcf", std::nullopt};
  // The places below follow from this rectangle with 6 of padding at the sides and 3 above and
  // below: the left edge 10 gives 16, the right 410 gives 404, the top 20 gives 23 and the bottom
  // 50 gives 47.
  const paint::Rect rect{10, 20, 410, 50};
  struct Case {
    bool selected, hovered;
    std::optional<paint::Color32> fill;
  };
  // A row that is both selected and hovered gets the selected fill alone, not two fills on top of
  // each other.
  const Case cases[] = {{true, true, browser::kRowSelected},
                        {false, true, browser::kRowHovered},
                        {false, false, std::nullopt}};
  for (const Case& c : cases) {
    paint::RecordingPainter p;
    const browser::RowPainted at = browser::paint_row(p, rect, look, c.selected, c.hovered);
    const std::vector<paint::Shape> fills = p.of(paint::Shape::Kind::RectFilled);
    ASSERT_EQ(fills.size(), c.fill ? 1u : 0u);
    if (c.fill) {
      EXPECT_EQ(fills[0].fill, *c.fill);
      EXPECT_EQ(fills[0].radius, 4.0f);
      EXPECT_EQ(fills[0].points[0], (paint::Pt{10, 20}));
      EXPECT_EQ(fills[0].points[1], (paint::Pt{410, 50}));
    }
    const std::vector<paint::Shape> texts = p.of(paint::Shape::Kind::Text);
    // Texts are recorded in drawing order: title, knob, hint, right text. The indices below depend
    // on it.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0].text, "ladder");
    EXPECT_EQ(texts[0].font.size, 11.0f);
    EXPECT_EQ(texts[0].fill, paint::Color32::rgb(0xE8ECEF));
    EXPECT_EQ(texts[0].points[0], (paint::Pt{16, 23}));
    EXPECT_EQ(texts[1].text, "\u00b7 cutoff");
    EXPECT_EQ(texts[1].font.size, 10.0f);
    EXPECT_EQ(texts[1].fill, paint::Color32::rgb(0x3FCBB4));
    // The knob text is placed from the measured end of the title, 6 further on, and centred on its
    // height because its font is smaller.
    EXPECT_FLOAT_EQ(at.knob.x0, at.title.x1 + 6);
    EXPECT_FLOAT_EQ((at.knob.y0 + at.knob.y1) / 2, (at.title.y0 + at.title.y1) / 2);
    EXPECT_EQ(texts[2].text, "a filter");
    EXPECT_EQ(texts[2].font.size, 9.0f);
    EXPECT_EQ(texts[2].fill, paint::Color32::rgb(0x9AA2AB));
    EXPECT_FLOAT_EQ(at.hint.x0, 16);
    // The hint is placed by its bottom edge and the title by its top, so the two lines stay clear
    // of the row's edges whatever their font sizes.
    EXPECT_FLOAT_EQ(at.hint.y1, 47);
    EXPECT_EQ(texts[3].text, "vcf");
    EXPECT_EQ(texts[3].font.size, 8.0f);
    EXPECT_EQ(texts[3].fill, paint::Color32::rgb(0x707882));
    // The right text is aligned by its end, so a longer one grows to the left and keeps the
    // padding.
    EXPECT_FLOAT_EQ(at.right.x1, 404);
    EXPECT_FLOAT_EQ(at.right.y0, 23);
  }
  // No knob and no right text: neither is drawn.
  paint::RecordingPainter p;
  (void)browser::paint_row(p, rect, browser::RowLook{"\u266b riff", browser::kRowTitle, std::nullopt, "x", "", std::nullopt},
                           false, false);
  // The two texts are the title and the hint. A missing knob and an empty right text are both
  // skipped, not drawn as empty strings.
  EXPECT_EQ(p.of(paint::Shape::Kind::Text).size(), 2u);
}

}  // namespace
}  // namespace vesk::editor::test
