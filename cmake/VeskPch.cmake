# Precompiled headers: what nearly every unit of a program includes is parsed once for the program
# rather than once per unit. Each program builds its own (the flags a header is compiled with must
# be the program's); a program of one or two units is left without, its header costs as much as
# it saves. `-DVESK_PCH=OFF` builds without, so a file that leans on a header it does not include
# shows up.
# (The option VESK_PCH is declared in the top CMakeLists.txt, beside the compiler launcher.)

# What a test file includes: GoogleTest and the standard library's usual headers.
set(VESK_TEST_PCH <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <filesystem> <functional>
    <map> <memory> <optional> <string> <string_view> <utility> <vector>)

# vesk_precompile(<target> <header>...): the headers, as they are written after #include.
function(vesk_precompile target)
  if(VESK_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()
