/*
 * Answers `help` from the tool metadata alone and calls `done` before `help` returns.
 */
#include "vesk_api/api.hpp"

#include "vesk_api/meta.hpp"

namespace vesk::api {

dorvek::Result<std::string, ApiError> VeskApi::answer_help(const VeskApiHelpParams& args) {
  std::optional<std::string_view> tool;
  // With no tool given the lookup gets nullopt; otherwise the view borrows from `args`.
  if (args.tool) tool = *args.tool;
  auto text = VESK_API_META.help(tool, VESK_API_TIERS);
  if (!text) return dorvek::unexpected(ApiError{text.error(), ApiError::kNoSuchTool});
  return std::move(*text);
}

void VeskApi::help(VeskApiHelpParams args, Done<std::string> done) { done(answer_help(args)); }

}  // namespace vesk::api
