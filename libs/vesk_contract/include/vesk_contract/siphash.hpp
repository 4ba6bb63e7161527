#pragma once
// The patch identities' hash lives in dorvek_serial (dorvek_serial/siphash.hpp), where the
// libraries below the document model reach it too; this name stays for the model's users.

#include "dorvek_serial/siphash.hpp"

namespace vesk {
using dorvek::siphash13;
}  // namespace vesk
