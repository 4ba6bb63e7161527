// The shelf catalog: rows, sections, search, reading a row's document, the empty patch.

#include "vesk_editor/shelf/catalog.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <cassert>
#include <unordered_map>
#include <utility>

#include "dorvek_serial/text.hpp"
#include "vesk_engine/edit/builder.hpp"
#include "vesk_format/name.hpp"
#include "vesk_library/persist.hpp"
#include "vesk_library/userlib.hpp"

namespace vesk::editor::shelf {

namespace {

// Builds the rows that stand for stored documents and arranges them into the sections the browser
// lists. Sections refer to rows by position, so a row list must keep its order while its sections
// are in use. Search splits and lower-cases the query once, then folds each row's fields the same
// way, so matching is a plain byte comparison. Fold state is looked up by string keys built from
// the shelf's name and the folder path.
constexpr size_t kRecentRows = 5;

// Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole; "É" and "é" therefore stay
// different in a search.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the Unicode white-space character at the front of `s`, or 0.
size_t white_space_at(std::string_view s) {
  // Plain char may be signed, and then a byte such as 0xc2 would be negative and equal none of the
  // constants below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty()) return 0;
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && s.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
  // The size test keeps a sequence cut off at the end of the text from being read past its last
  // byte.
  if (s.size() >= 3) {
    const unsigned char b = byte(1), d = byte(2);
    if (c == 0xe1 && b == 0x9a && d == 0x80) return 3;                             // U+1680
    // In well-formed UTF-8 the third byte is at least 0x80, so the range covers U+2000 to U+200A;
    // the other three are U+2028, U+2029 and U+202F.
    if (c == 0xe2 && b == 0x80 && (d <= 0x8a || d == 0xa8 || d == 0xa9 || d == 0xaf)) return 3;
    if (c == 0xe2 && b == 0x81 && d == 0x9f) return 3;                             // U+205F
    if (c == 0xe3 && b == 0x80 && d == 0x80) return 3;                             // U+3000
  }
  return 0;
}

// The query's words, lower-cased in the ASCII range; none for a blank query.
std::vector<std::string> query_words(std::string_view query) {
  std::vector<std::string> words;
  std::string word;
  size_t at = 0;
  while (at < query.size()) {
    // Testing at every byte is sound because no continuation byte equals one of the lead bytes or
    // ASCII spaces tested for. " Warm  PAD" gives "warm" and "pad"; the empty-word check absorbs
    // leading and doubled spaces.
    if (const size_t space = white_space_at(query.substr(at))) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
      at += space;
      continue;
    }
    word.push_back(ascii_lower(query[at]));
    ++at;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// `n` bytes from `in` to `out`, the ASCII capitals lower-cased, eight bytes at a time: a byte is a
// capital when it is below 0x80 and adding (0x80 − 'A') sets its top bit while adding (0x7f − 'Z')
// does not.
void fold_ascii(const char* in, size_t n, char* out) {
  constexpr uint64_t ones = 0x0101010101010101ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    // Copying through memcpy allows any alignment. Each byte is handled on its own, so the
    // machine's byte order does not matter.
    std::memcpy(&x, in + i, 8);
    // With the top bits cleared no sum can carry into the next byte: the largest is 0x7f + 0x3f =
    // 0xbe.
    const uint64_t low7 = x & (0x7f * ones);
    const uint64_t from_a = low7 + (0x80 - 'A') * ones;
    const uint64_t past_z = low7 + (0x7f - 'Z') * ones;
    // For 'M' (0x4d) the sums are 0x8c and 0x72, so the top bits differ and the byte is marked.
    // For '[' (0x5b) they are 0x9a and 0x80, which agree. Masking with ~x drops bytes that were
    // 0x80 or above.
    const uint64_t upper = (from_a ^ past_z) & ~x & (0x80 * ones);
    // The mark 0x80 moved down two places is 0x20, a bit that is clear in every capital, so OR
    // turns 0x4d into 0x6d, 'm'.
    x |= upper >> 2;
    std::memcpy(out + i, &x, 8);
  }
  for (; i < n; ++i) out[i] = ascii_lower(in[i]);
}

// Whether `word` (not empty) is in `text`. Words are short and their first letters common, so
// testing two bytes at each place beats jumping from one first letter to the next.
bool contains(std::string_view text, std::string_view word) {
  const size_t m = word.size();
  // A one-letter word has no second byte to test, and m - 2 would wrap around.
  if (m == 1) return text.find(word[0]) != std::string_view::npos;
  // Must come before the end pointer is worked out, where the subtraction would otherwise wrap.
  if (m > text.size()) return false;
  const char first = word[0];
  const char second = word[1];
  // One past the last possible start: 10 bytes of text and a 3-byte word give starts 0 to 7.
  const char* end = text.data() + text.size() - m + 1;
  for (const char* at = text.data(); at < end; ++at)
    if (at[0] == first && at[1] == second && std::memcmp(at + 2, word.data() + 2, m - 2) == 0) return true;
  return false;
}

// Whether every word (lower-cased, without white space) is in one of the row's fields. The fields
// are lower-cased into one buffer, a line each: a word holds no line break, so it never matches
// across two fields.
bool matches_words(const DocRow& row, std::span<const std::string> words) {
  // Reused by later calls on the same thread and never shrunk, so it may hold old bytes past this
  // row's text; the view below is cut to the exact size for that reason.
  thread_local std::string buffer;
  std::string& folded = buffer;
  // The 4 counts the line breaks after the four fixed fields, and each tag adds its own. This sum
  // must match the add calls below, or they write past the buffer. A name "a", one tag "bc" and
  // nothing else take 8 bytes.
  size_t size = row.name.size() + row.title.size() + row.description.size() + row.creator.size() + 4;
  for (const std::string& tag : row.tags) size += tag.size() + 1;
  if (folded.size() < size) folded.resize(size);
  char* out = folded.data();
  const auto add = [&out](std::string_view field) {
    fold_ascii(field.data(), field.size(), out);
    out += field.size();
    *out++ = '\n';
  };
  add(row.name);
  add(row.title);
  add(row.description);
  add(row.creator);
  for (const std::string& tag : row.tags) add(tag);
  const std::string_view text(folded.data(), size);
  // With no words this is true, so a blank query matches every row.
  return std::all_of(words.begin(), words.end(), [text](const std::string& word) { return contains(text, word); });
}

std::string plural(size_t count, std::string_view noun) {
  return fmt::format("{} {}{}", count, noun, count == 1 ? "" : "s");
}

// A gesture with neither lanes nor notes reads "0 lanes"; when only one of the two is present, the
// other is not mentioned.
std::string gesture_summary(const dorvek::Result<Gesture, std::string>& gesture) {
  if (!gesture) return "unreadable \u2014 not a gesture file";
  const size_t lanes = gesture->lanes.size();
  const size_t notes = gesture->notes ? gesture->notes->size() : 0;
  if (notes > 0 && lanes > 0) return plural(lanes, "lane") + " \u00b7 " + plural(notes, "note");
  if (notes > 0) return plural(notes, "note");
  return plural(lanes, "lane");
}

std::string folder_key(LibraryKind shelf, std::string_view folder) {
  return fmt::format("{}/{}", shelf_name(shelf), folder);
}

}  // namespace

std::string_view shelf_name(LibraryKind shelf) { return shelf_folder_name(shelf); }

// ---- Rows ----

DocRow DocRow::file(const storage::Storage& storage, const fs::path& path) {
  DocRow row;
  row.source = DocSource::file(path);
  // The name may have lost bytes that are not valid UTF-8, so reading the document goes through
  // the source path instead.
  row.name = dorvek::serial::utf8_lossy(path.stem().native());
  // A file whose metadata can't be read still gets a row, starting from empty metadata.
  const PatchMeta meta = persist::peek_meta(storage, path).value_or(PatchMeta{}).or_stem(row.name);
  row.title = meta.name;
  row.description = meta.description;
  if (row.description.empty() && path.has_parent_path()) row.description = storage::shown(path.parent_path());
  row.creator = meta.creator;
  row.tags = meta.tags;
  // Makes a recent file pass a patches filter and fail a presets one. Its source kind is what
  // keeps it out of the shelf sections.
  row.shelf = LibraryKind::patches;
  return row;
}

// Reads and decodes the file on each call, since a row carries only metadata. Failure to read and
// failure to decode give separate messages.
dorvek::Result<RowDocument, std::string> DocRow::read(const storage::Storage& storage) const {
  auto text = storage->read_to_string(source.path);
  if (!text) return dorvek::unexpected(fmt::format("can't read {}: {}", storage::shown(source.path), text.error().message));
  auto decoded = decode_patch_meta(*text);
  if (!decoded) return dorvek::unexpected(fmt::format("{} is not a patch: {}", name, decoded.error().to_string()));
  return RowDocument{std::move(decoded->document), decoded->meta.or_stem(name)};
}

std::string DocIdent::label() const { return fmt::format("{} / {}", shelf_name(shelf), name); }

// Must yield the same strings that sections() looks up in its folded set, or a section folded
// under this key would not come back collapsed.
std::string Section::fold_key() const {
  if (!shelf) return "recent";
  if (folder) return folder_key(*shelf, *folder);
  return std::string(shelf_name(*shelf));
}

std::vector<DocRow> library_rows(std::span<const LibraryKind> shelves,
                                 const std::map<LibraryKind, presets::PresetDir>& dirs) {
  std::vector<DocRow> rows;
  for (const LibraryKind shelf : shelves) {
    const auto dir = dirs.find(shelf);
    // A shelf without a directory adds no rows and is not an error.
    if (dir == dirs.end()) continue;
    for (auto& [entry, meta] : dir->second.entries_with_meta()) {
      DocRow row;
      row.source = DocSource::library(std::move(entry.path));
      row.name = std::move(entry.name);
      row.title = std::move(meta.name);
      row.description = std::move(meta.description);
      row.creator = std::move(meta.creator);
      row.tags = std::move(meta.tags);
      row.shelf = shelf;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::vector<DocRow> gesture_catalog(const storage::Storage& storage) {
  std::vector<DocRow> rows;
  const std::optional<fs::path> folder = persist::gesture_dir(storage);
  if (!folder) return rows;
  for (userlib::ListedDoc& entry : userlib::shelf_listing(storage, *folder, LibraryKind::gestures)) {
    DocRow row;
    // The summary and the title both use the entry's name, so they are made before it is moved
    // into the row. A gesture that fails to load keeps its row, with the failure as its
    // description.
    row.description = gesture_summary(persist::load_gesture(storage, entry.name));
    row.title = std::string(name::shelf_leaf(entry.name));
    row.name = std::move(entry.name);
    row.source = DocSource::library(std::move(entry.path));
    row.shelf = LibraryKind::gestures;
    rows.push_back(std::move(row));
  }
  return rows;
}

// A shelf entry survives only if a library row has its kind and name, so the rows must cover every
// shelf the recents may refer to; a partial list would erase valid entries. A path entry is
// checked against storage instead.
void prune_recents(recents::Recents& recents, std::span<const DocRow> rows, const storage::Storage& storage) {
  std::erase_if(recents.entries, [&](const recents::RecentDoc& doc) {
    if (const auto* on_shelf = std::get_if<recents::RecentDoc::Shelf>(&doc.entry)) {
      return std::none_of(rows.begin(), rows.end(), [&](const DocRow& row) {
        return row.source.kind == DocSource::Kind::Library && row.shelf == on_shelf->kind && row.name == on_shelf->name;
      });
    }
    return !storage.is_file(std::get<recents::RecentDoc::Path>(doc.entry).path);
  });
}

Document empty_patch(const Registry& registry) {
  GraphBuilder builder(registry);
  // The block is added outside the assert, so it is still added in builds where asserts are
  // compiled away.
  const bool added = builder.add("audio_out").has_value();
  assert(added && "audio_out is a builtin");
  (void)added;
  return std::move(builder).into_document();
}

// ---- Search and sections ----

bool matches_query(const DocRow& row, std::string_view query) { return matches_words(row, query_words(query)); }

std::vector<Section> sections(std::span<const DocRow> rows, std::span<const ShelfFolder> folders,
                              std::string_view query, std::optional<LibraryKind> filter,
                              std::span<const LibraryKind> shelves, std::span<const size_t> recents,
                              const std::set<std::string>& folded) {
  const std::vector<std::string> words = query_words(query);
  const bool searching = !words.empty();
  // Folding is ignored during a search, so that matches in a collapsed section still show.
  const auto folded_key = [&](const std::string& key) { return !searching && folded.contains(key); };
  std::vector<Section> out;

  // The recent documents.
  Section recent;
  recent.title = "recent";
  for (const size_t index : recents) {
    // Counts rows that passed the filter and the search, not entries looked at: if the first two
    // of seven recents are filtered out, the other five can all appear.
    if (recent.rows.size() == kRecentRows) break;
    const DocRow& row = rows[index];
    if (filter && row.shelf != *filter) continue;
    if (searching && !matches_words(row, words)) continue;
    recent.rows.push_back(index);
  }
  if (!recent.rows.empty()) {
    recent.collapsed = folded_key("recent");
    out.push_back(std::move(recent));
  }

  // The library rows of each shelf, in row-list order, and whether each matches.
  std::array<std::vector<size_t>, kLibraryKinds.size()> on_shelf;
  // The shelf's numeric value picks the bucket, so the kinds must number from 0 to below the size
  // of kLibraryKinds. Rows for loose files are left out here and can show only under "recent".
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].source.kind == DocSource::Kind::Library) on_shelf[static_cast<size_t>(rows[i].shelf)].push_back(i);

  // Each shelf: its top level, then its folders in byte order. The folder paths are views into
  // `rows` and `folders`, which outlive them.
  struct Folder {
    std::string_view path;
    std::vector<size_t> rows;
  };
  for (const LibraryKind shelf : shelves) {
    if (filter && shelf != *filter) continue;
    std::optional<std::vector<size_t>> top;
    std::vector<Folder> by_folder;
    std::unordered_map<std::string_view, size_t> index;
    // The map stores positions because the vector may move its elements as it grows. For the same
    // reason a returned reference holds only until the next call.
    const auto folder_at = [&](std::string_view path) -> Folder& {
      const auto [at, added] = index.try_emplace(path, by_folder.size());
      if (added) by_folder.push_back(Folder{path, {}});
      return by_folder[at->second];
    };
    // Entering the known folders first gives an empty folder a section; during a search it is
    // dropped again below.
    for (const ShelfFolder& folder : folders)
      if (folder.first == shelf) (void)folder_at(folder.second);
    for (const size_t i : on_shelf[static_cast<size_t>(shelf)]) {
      // While searching, a row that does not match adds nothing: its folder shows only when
      // another row in it matches, and an empty top level is left out.
      if (searching && !matches_words(rows[i], words)) continue;
      const std::optional<std::string_view> folder = name::shelf_folder(rows[i].name);
      std::vector<size_t>& entry = folder ? folder_at(*folder).rows : (top ? *top : top.emplace());
      entry.push_back(i);
    }
    if (!top && by_folder.empty()) continue;
    // A shelf that has folders but no top-level rows still gets its top-level section outside a
    // search, which gives the user a header to fold the shelf by.
    if (!top) top.emplace();
    // Sorting makes the map's positions stale, so folder_at must not be used after this. A parent
    // comes before what it contains: "pads", then "pads/warm".
    std::sort(by_folder.begin(), by_folder.end(), [](const Folder& a, const Folder& b) { return a.path < b.path; });

    const std::string shelf_word(shelf_name(shelf));
    const bool shelf_folded = folded_key(shelf_word);
    if (!(searching && top->empty())) {
      Section section;
      section.title = shelf_word;
      section.rows = std::move(*top);
      section.collapsed = shelf_folded;
      section.shelf = shelf;
      out.push_back(std::move(section));
    }
    for (Folder& entry : by_folder) {
      const std::string_view folder = entry.path;
      if (searching && entry.rows.empty()) continue;
      Section section;
      section.title = fmt::format("{} \u00b7 {}", shelf_word, folder);
      section.rows = std::move(entry.rows);
      section.folder = std::string(folder);
      section.shelf = shelf;
      section.collapsed = folded_key(folder_key(shelf, folder));
      // A folder is hidden when its shelf or any folder above it is folded; its own fold only sets
      // collapsed. For "a/b/c" the loop tests "a/b" and then "a". The slash > 0 test ends it at a
      // leading slash, where slash - 1 would wrap and the search would start over.
      if (!searching) {
        bool hidden = shelf_folded;
        for (size_t slash = folder.rfind('/'); !hidden && slash != std::string_view::npos && slash > 0;
             slash = folder.rfind('/', slash - 1))
          hidden = folded.contains(folder_key(shelf, folder.substr(0, slash)));
        section.visible = !hidden;
      }
      out.push_back(std::move(section));
    }
  }
  return out;
}

}  // namespace vesk::editor::shelf
