#pragma once
// The shipped library as compiled in: written at build time by cmake/embed.cmake from the files
// under library/.

#include <span>
#include <string_view>

namespace vesk::shipped::embedded {

struct EmbeddedDoc {
  std::string_view shelf;  // the shelf's folder word
  std::string_view stem;
  std::string_view text;
};

extern const std::string_view kManifest;
// Every shipped document, in path order.
extern const std::span<const EmbeddedDoc> kAll;
// The program's version, "+", and 12 hex digits of the digest of every shipped file's bytes.
extern const std::string_view kVersion;

}  // namespace vesk::shipped::embedded
