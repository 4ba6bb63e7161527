#pragma once
// A reference to one audio file a sample-playing control expects: the user's shelf name, optionally
// pinned by SHA-256 and by an absolute path, with what the patch knows of the file. A plain value:
// it never touches the disk.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dorvek_serial/json.hpp"
#include "dorvek_serial/schema_fwd.hpp"

namespace vesk {

struct SampleRef {
  std::string name;                  // shelf name such as "drums/kick": relative, no ".." segment
  std::optional<std::string> sha256; // 64 lower-case hex digits, when known
  std::optional<std::string> path;   // absolute path tried ahead of the name
  uint32_t frames = 0;               // of the file as stored, not as resampled
  uint8_t channels = 0;
  uint32_t sample_rate = 0;          // hertz

  // All six fields equal; paths compare component by component (/a/b, /a//b and /a/b/ are one).
  bool operator==(const SampleRef& o) const;
};

// True when two paths name the same components.
bool same_path(std::string_view a, std::string_view b);

// Why a shelf name read from outside is unsafe, or nothing when it is fine: absolute, a ".."
// component, or a NUL byte would let a file reach outside the library.
std::optional<std::string_view> unsafe_shelf_name(std::string_view name);

}  // namespace vesk

template <>
struct std::hash<vesk::SampleRef> {
  size_t operator()(const vesk::SampleRef& r) const noexcept;
};

namespace dorvek::serial {

template <>
struct Serial<vesk::SampleRef> {
  static vesk::SampleRef read(In in);
  // Fails with "path contains invalid UTF-8 characters" for a path that is not UTF-8.
  static void write(Writer& w, const vesk::SampleRef& r);
};

DORVEK_DECLARE_SCHEMA(vesk::SampleRef)

}  // namespace dorvek::serial
