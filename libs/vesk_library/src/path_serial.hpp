#pragma once
// Kept for the library's own sources: the form is public in vesk_library/path_serial.hpp.
#include "vesk_library/path_serial.hpp"
