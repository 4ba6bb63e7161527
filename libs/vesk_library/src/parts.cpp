/*
 * Turns a library error into one line of text, picking by kind whether the stored detail, the node
 * or a fixed sentence goes into it.
 */
#include "vesk_library/parts.hpp"

#include "dorvek_serial/text.hpp"
#include "vesk_format/name.hpp"

namespace vesk {

std::string LibraryError::message() const {
  switch (kind) {
    case Kind::Unreadable: return "subgrid definition doesn't read: " + detail;
    case Kind::NotASubgrid: return "node " + node.debug() + " is not a subgrid — nothing to save";
    case Kind::NoShell: return "subgrid definition holds no subgrid shell";
    case Kind::BadName: return name::shelf_name_error(detail, "subgrid", "reverb");
    case Kind::NotFound: return "no document called " + dorvek::serial::debug_str(detail) + " on the shelves";
    // The detail is already a whole sentence here, such as the one a failed save returns.
    case Kind::Io: return detail;
  }
  return detail;
}

}  // namespace vesk
