/*
 * Keeps the list of recently used documents and converts it to and from its serialized form. An
 * entry is either a shelf kind with a name or a file path, and its equality decides what counts as
 * the same document when one is remembered. The serialized entry has no tag, so reading tells the
 * two forms apart by their keys.
 */
#include "vesk_library/recents.hpp"

#include "path_serial.hpp"
#include "vesk_contract/sample.hpp"

namespace vesk::recents {

RecentDoc RecentDoc::shelf(LibraryKind kind, std::string_view name) {
  return RecentDoc{Shelf{kind, std::string(name)}};
}

RecentDoc RecentDoc::path(std::filesystem::path path) { return RecentDoc{Path{std::move(path)}}; }

bool RecentDoc::operator==(const RecentDoc& o) const {
  // A shelf entry and a path entry are never equal, even if both lead to the same file.
  if (entry.index() != o.entry.index()) return false;
  if (const auto* s = std::get_if<Shelf>(&entry)) {
    const auto& t = std::get<Shelf>(o.entry);
    return s->kind == t.kind && s->name == t.name;
  }
  return same_path(std::get<Path>(entry).path.native(), std::get<Path>(o.entry).path.native());
}

void Recents::remember(RecentDoc doc) {
  // Equal entries go first so that a document is listed once: remembering b in a, b, c gives b, a,
  // c. What exceeds kCapacity then falls off the old end.
  std::erase(entries, doc);
  entries.insert(entries.begin(), std::move(doc));
  if (entries.size() > kCapacity) entries.resize(kCapacity);
}

}  // namespace vesk::recents

namespace dorvek::serial {

using vesk::recents::RecentDoc;

namespace {

const JNode* member(const JNode& n, std::string_view key) {
  const JNode* found = nullptr;
  for (const auto& [k, v] : n.members)
    if (k == key) {
      // The scan goes on after a match, so a repeated key is noticed instead of one value silently
      // winning.
      if (found) duplicate_field(v, key);
      found = &v;
    }
  return found;
}

}  // namespace

RecentDoc Serial<RecentDoc>::read(In in) {
  if (in.node.kind == JNode::Kind::Object) {
    const JNode* kind = member(in.node, "kind");
    const JNode* name = member(in.node, "name");
    if (kind && name && kind->kind == JNode::Kind::String && name->kind == JNode::Kind::String) {
      // An unknown kind is not refused at once, as the object may still match by its path. When
      // both forms are valid, the shelf form wins.
      if (auto k = vesk::library_kind_named(kind->s)) return RecentDoc::shelf(*k, name->s);
    }
    if (const JNode* path = member(in.node, "path"); path && path->kind == JNode::Kind::String)
      return RecentDoc::path(path->s);
  }
  fail("data did not match any variant of untagged enum RecentDoc");
}

void Serial<RecentDoc>::write(Writer& w, const RecentDoc& d) {
  w.begin_object();
  if (const auto* s = std::get_if<RecentDoc::Shelf>(&d.entry)) {
    w.key("kind");
    Serial<vesk::LibraryKind>::write(w, s->kind);
    w.key("name");
    w.string(s->name);
  } else {
    w.key("path");
    Serial<std::filesystem::path>::write(w, std::get<RecentDoc::Path>(d.entry).path);
  }
  w.end_object();
}

vesk::recents::Recents Serial<vesk::recents::Recents>::read(In in) {
  return vesk::recents::Recents{Serial<std::vector<RecentDoc>>::read(in)};
}

void Serial<vesk::recents::Recents>::write(Writer& w, const vesk::recents::Recents& r) {
  Serial<std::vector<RecentDoc>>::write(w, r.entries);
}

}  // namespace dorvek::serial
