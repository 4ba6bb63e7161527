/*
 * Compares, hashes and serialises references to audio files. Path equality and path hashing both
 * run through one split into components, so two references that compare equal also hash equal.
 * Reading JSON goes through a record table whose hooks vet the shelf name and the path, and the
 * same table drives writing and the schema. The name check hands back a reason, which lets other
 * code ask the question without parsing JSON.
 */
#include "vesk_contract/sample.hpp"

#include <vector>

#include "dorvek_serial/schema.hpp"
#include "dorvek_serial/text.hpp"

namespace vesk {

namespace {

// Path components: "/" for an absolute root, then every non-empty segment other than ".".
std::vector<std::string_view> components(std::string_view p) {
  std::vector<std::string_view> out;
  if (!p.empty() && p[0] == '/') out.push_back("/");
  size_t i = 0;
  // The bound is inclusive so that i may equal the size, where find and substr still work and
  // yield an empty segment that is dropped. An empty path therefore gives no components.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    const std::string_view seg = p.substr(i, j - i);
    // A leading "." survives only in a relative path: "./a" gives "." and "a" and so differs from
    // "a", while "/./a//b/" gives "/", "a", "b". A ".." is kept as an ordinary segment.
    if (!seg.empty() && !(seg == "." && !out.empty())) out.push_back(seg);
    i = j + 1;
  }
  return out;
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool SampleRef::operator==(const SampleRef& o) const {
  if (name != o.name || sha256 != o.sha256 || frames != o.frames || channels != o.channels ||
      sample_rate != o.sample_rate)
    return false;
  if (path.has_value() != o.path.has_value()) return false;
  return !path || same_path(*path, *o.path);
}

// Returns why a name is refused, or nothing when it is acceptable; an empty name is accepted. Both
// slash kinds split segments on every platform, and only a segment of exactly two dots counts:
// "a/../b" is refused, "a..b" passes. The returned views point at string literals, so they outlive
// the name.
std::optional<std::string_view> unsafe_shelf_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return "a NUL character";
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return "a leading slash";
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = name.size();
    if (name.substr(i, j - i) == "..") return "a `..` segment";
    i = j + 1;
  }
  return std::nullopt;
}

}  // namespace vesk

size_t std::hash<vesk::SampleRef>::operator()(const vesk::SampleRef& r) const noexcept {
  size_t h = std::hash<std::string>{}(r.name);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  mix(r.sha256.has_value());
  if (r.sha256) mix(std::hash<std::string>{}(*r.sha256));
  mix(r.path.has_value());
  // The components are mixed rather than the raw text because equality ignores repeated slashes;
  // hashing the string would set "/a//b" and "/a/b" apart though they compare equal.
  if (r.path)
    for (auto c : vesk::components(*r.path)) mix(std::hash<std::string_view>{}(c));
  mix(r.frames);
  mix(r.channels);
  mix(r.sample_rate);
  return h;
}

namespace dorvek::serial {

namespace {

std::string read_shelf_name(In in) {
  std::string name = serial::read<std::string>(in);
  if (vesk::unsafe_shelf_name(name))
    invalid_value(in.node, "a shelf name without a leading slash, a `..` segment or a NUL");
  return name;
}

// A path is text, expected as a "path string".
std::string read_path(In in) {
  if (in.node.kind != JNode::Kind::String) invalid_type(in, "path string");
  return in.node.s;
}

constexpr auto kSampleRef = record<vesk::SampleRef>(
    "SampleRef",
    "One audio file a patch expects, addressed the way the user addresses it.\n\n"
    "`Eq`/`Hash` so a store can key buffers by reference and two nodes naming\n"
    "one file share one decode.",
    field("name", &vesk::SampleRef::name,
          "A shelf name, path-addressed: `\"drums/kick\"`. No leading slash, no `..`.\n"
          "The same string `load_preset`, `save_gesture` and `render_audio`'s\n"
          "`instance` already take: the user's own file name, kept readable.")
        .reading(read_shelf_name),
    field("sha256", &vesk::SampleRef::sha256,
          "SHA-256 of the file's bytes, lowercase hex. Optional only so a\n"
          "hand-written patch can leave it out; when present and the file on disk\n"
          "hashes differently, the audio still loads and plays: the mismatch is\n"
          "something to say, not a second state."),
    field("path", &vesk::SampleRef::path,
          "The escape hatch: an absolute path, tried ahead of the name. Written\n"
          "only by the API and by a drop the user asked not to copy; the app's\n"
          "own gestures never produce one.")
        .reading(read_path),
    field("frames", &vesk::SampleRef::frames,
          "What the patch knows about the audio it expects \u2014 enough to draw the\n"
          "block, and enough to say what is missing when it is missing. These\n"
          "describe the **file**, not whatever the engine resampled it to."),
    field("channels", &vesk::SampleRef::channels),
    field("sample_rate", &vesk::SampleRef::sample_rate));

}  // namespace

vesk::SampleRef Serial<vesk::SampleRef>::read(In in) { return read_record(in, kSampleRef); }

void Serial<vesk::SampleRef>::write(Writer& w, const vesk::SampleRef& r) {
  // Checked before the record is started, so a path with bad bytes fails with nothing of this
  // record written.
  if (r.path && !valid_utf8(*r.path)) fail("path contains invalid UTF-8 characters");
  write_record(w, kSampleRef, r);
}

std::string Schema<vesk::SampleRef>::name() { return "SampleRef"; }
std::string Schema<vesk::SampleRef>::id() { return "vesk_contract::sample::SampleRef"; }
nlohmann::json Schema<vesk::SampleRef>::build(SchemaGen& g) { return record_schema(g, kSampleRef); }

}  // namespace dorvek::serial
