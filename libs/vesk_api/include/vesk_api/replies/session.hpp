#pragma once
// The agent's camera, and the pattern-bank records: a block's bank as `pattern` answers it, and the
// block references and pattern overrides of the launch state.

#include <string>
#include <vector>

#include "vesk_api/replies/reply.hpp"

namespace vesk::api {

// The agent's viewport: the world point at the view centre, in grid cells, and the zoom. A fresh
// session's camera is at 0, 0 with zoom 1.
struct CameraView {
  float x = 0;
  float y = 0;
  float zoom = 1;
};

// A block named by id and display name.
struct BlockRefView {
  std::string node;
  std::string name;
};

// One pattern of a bank as its chip reads it.
struct PatternChipView {
  std::string name;
  bool selected = false;
  bool playing = false;
};

// One block's bank as it stands.
struct PatternsView {
  std::string node;
  std::string name;
  std::vector<PatternChipView> patterns;
};

// A banked block whose session pattern differs from the document's selection.
struct PatternOverrideView {
  std::string node;
  std::string name;
  std::string pattern;
};

}  // namespace vesk::api

VESK_API_DECLARE_REPLY_RECORD(vesk::api::CameraView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::BlockRefView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PatternChipView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PatternsView)
VESK_API_DECLARE_REPLY_RECORD(vesk::api::PatternOverrideView)
