// The voice watch and the voice findings.

#include "vesk_editor/editor/voices.hpp"

#include <fmt/format.h>

#include "dorvek_serial/text.hpp"
#include "vesk_editor/editor.hpp"

namespace vesk::editor {

// Turns one round of port readings into the set of silent voice owners. An owner is seen when some
// block on its voices has a per-voice reading, and sounding when at least one of those readings
// sounds. last_heard carries over from call to call, while silent is rebuilt each time.
void VoiceWatch::observe(const Document& document, const std::map<PortId, shell::PortLive>& live,
                         shell::Instant now) {
  std::set<NodeId> seen;
  std::set<NodeId> sounding;
  for (const auto& [port, reading] : live) {
    if (!reading.per_voice) continue;
    const std::optional<NodeId> block = document.port_owner(port);
    if (!block) continue;
    const std::optional<NodeId> owner = document.voiced_by(*block);
    if (!owner) continue;
    seen.insert(*owner);
    if (reading.sounding()) sounding.insert(*owner);
  }
  // Owners without a per-voice reading this round are forgotten, so one that comes back starts its
  // quiet time afresh.
  std::erase_if(last_heard, [&](const auto& entry) { return !seen.contains(entry.first); });
  for (const NodeId owner : seen) {
    // A sounding owner's time is moved to now. For a quiet one try_emplace leaves an existing time
    // alone and enters now only on first sight, so a voice set that has never sounded is not
    // silent until kVoiceSilence has passed.
    if (sounding.contains(owner)) last_heard[owner] = now;
    else last_heard.try_emplace(owner, now);
  }
  silent.clear();
  for (const auto& [owner, heard] : last_heard) {
    // An instant at or before the stored one counts as no quiet time, which keeps the duration
    // from going negative.
    const auto quiet = now > heard ? now - heard : shell::LiveClock::duration::zero();
    if (quiet >= kVoiceSilence) silent.insert(owner);
  }
}

std::optional<std::string> Editor::voice_line(NodeId block) const {
  const Document& document = builder.doc();
  const std::optional<NodeId> source = document.voiced_by(block);
  if (!source) return std::nullopt;
  const bool quiet = voice_watch.silent.contains(*source);
  // The source itself gets a line only while it is quiet. Other blocks on its voices get one in
  // either case, naming the source.
  if (*source == block) return quiet ? std::optional<std::string>("nothing sounding on its voices") : std::nullopt;
  const NodeRecord* record = document.node(*source);
  if (!record) return std::nullopt;
  std::string line = fmt::format("runs on {}'s voices", dorvek::serial::debug_str(record->name));
  if (quiet) line += " · nothing sounding";
  return line;
}

std::optional<std::string> Editor::voice_finding(NodeId source) const {
  const Document& document = builder.doc();
  const NodeRecord* record = document.node(source);
  if (!record || !registry->plays_notes(record->kind)) return std::nullopt;
  size_t blocks = 0;
  // The source is left out of its own count, so the number is of the other blocks that run on its
  // voices.
  for (const auto& [id, owner] : document.voice)
    if (owner == source && id != source) ++blocks;
  const std::string count = fmt::format("{} block{}", blocks, blocks == 1 ? "" : "s");
  std::vector<PortId> into;
  for (const Edge& edge : document.edges) {
    if (document.port_owner(edge.from) != source) continue;
    const std::optional<NodeId> to = document.port_owner(edge.to);
    // Only cables from the source into another block on its voices count, since those are the ones
    // the remedy proposes to cut.
    if (!to || *to == source || document.voiced_by(*to) != source) continue;
    into.push_back(edge.to);
  }
  std::string remedy;
  // A single cable is named by its receiving block and port; otherwise the text gives just the
  // number. If that block or port can't be named, no finding is returned.
  if (into.size() == 1) {
    const std::optional<NodeId> to = document.port_owner(into[0]);
    const NodeRecord* receiver = to ? document.node(*to) : nullptr;
    const std::optional<std::string_view> port = receiver ? receiver->ports.name_of(into[0]) : std::nullopt;
    if (!receiver || !port) return std::nullopt;
    remedy = fmt::format("cut the cable into {} · {}", dorvek::serial::debug_str(receiver->name), dorvek::serial::debug_str(*port));
  } else {
    remedy = fmt::format("cut its {} cables into the chain", into.size());
  }
  return fmt::format(
      "{} has no voice sounding, so this patch is silent: play it, or {} — that is what puts {} on its voices, "
      "and a voice set with nothing sounding renders zero",
      dorvek::serial::debug_str(record->name), remedy, count);
}

std::vector<std::string> Editor::voice_silence() const {
  // Only a voice set gone quiet has a finding: with none, no cable needs looking at.
  if (voice_watch.silent.empty()) return {};
  const Document& document = builder.doc();
  std::vector<NodeId> sources;
  for (const Edge& edge : document.edges) {
    const std::optional<NodeId> to = document.port_owner(edge.to);
    const NodeRecord* out = to ? document.node(*to) : nullptr;
    // Only audio_out blocks that belong directly to the root count; one nested inside another
    // block is passed over.
    if (!out || out->kind != "audio_out" || out->owner != kRootId) continue;
    const std::optional<NodeId> from = document.port_owner(edge.from);
    const std::optional<NodeId> owner = from ? document.voiced_by(*from) : std::nullopt;
    if (!owner || !voice_watch.silent.contains(*owner)) continue;
    // Sources are kept once each, in the order their cables appear, so a left and a right cable
    // from the same voices give one finding.
    if (std::find(sources.begin(), sources.end(), *owner) == sources.end()) sources.push_back(*owner);
  }
  std::vector<std::string> lines;
  for (const NodeId source : sources)
    if (std::optional<std::string> finding = voice_finding(source)) lines.push_back(std::move(*finding));
  return lines;
}

std::vector<std::string> Editor::standing_silence(std::span<const std::string> host_lines) const {
  std::vector<std::string> lines(host_lines.begin(), host_lines.end());
  // The loop runs over a temporary that it keeps alive itself, so the lines can be moved out. Host
  // lines stay in front.
  for (std::string& line : voice_silence()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace vesk::editor
