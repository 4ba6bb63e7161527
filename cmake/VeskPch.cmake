# Precompiled headers: what nearly every unit of a program includes is parsed once for the program
# rather than once per unit. Each program builds its own (the flags a header is compiled with must
# be the program's); a program of one or two units is left without, its header costs as much as
# it saves. `-DVESK_PCH=OFF` builds without, so a file that leans on a header it does not include
# shows up.
# (The option VESK_PCH is declared in the top CMakeLists.txt, beside the compiler launcher.)
# g++ 12 does not keep a header's `#pragma GCC diagnostic` in a precompiled header: the standard
# library's silencing of its own false bounds warnings is lost, so a unit that warns only with the
# header silences the check around its own function (as libs/vesk_engine/src/graph/validate/edges.cpp).

# How the test programs compile outside Debug: without optimisation or debug information (the debug
# preset keeps the information for stepping through a test). The libraries they test keep their own
# flags; test code at -O0 is cheaper to compile than at -O1 (no inlining of the headers' code into
# every test body) and runs about as fast, its time being the libraries'. A program whose test code
# runs long loops through inline header code keeps -O1 with vesk_test_optimise(<target>).
# g++ collects its garbage first at 1 GB rather than at 128 MB: a test unit lives at about 1-2 GB,
# and the collections it is spared are about a sixth of its compile time (for ~300 MB more).
set(VESK_TEST_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O0;-g0>"
    "$<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:--param=ggc-min-heapsize=1048576>")
# vesk_test_optimise(<target>): the program's test code compiles at -O1 outside Debug (after
# VESK_TEST_OPTIONS, so it wins). Its precompiled header must then be its own (vesk_precompile).
function(vesk_test_optimise target)
  target_compile_options(${target} PRIVATE "$<$<NOT:$<CONFIG:Debug>>:-O1>")
  set_target_properties(${target} PROPERTIES VESK_TEST_OPTIMISED ON)
endfunction()
# vesk_test_optimise_files(<target> <file>...): only those of <target>'s test files compile at -O1
# outside Debug, the ones whose loops run long through inline header code: they leave the program for
# an object library <target>_optimised (one unity unit, the program's includes, macros and options)
# that the program links, and the others keep the cheaper -O0.
function(vesk_test_optimise_files target)
  list(TRANSFORM ARGN PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE files)
  get_target_property(sources ${target} SOURCES)
  list(REMOVE_ITEM sources ${files})
  set_property(TARGET ${target} PROPERTY SOURCES ${sources})
  set(part ${target}_optimised)
  add_library(${part} OBJECT ${files})
  target_include_directories(${part} PRIVATE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${part} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_compile_options(${part} PRIVATE $<TARGET_PROPERTY:${target},COMPILE_OPTIONS>
                                         "$<$<NOT:$<CONFIG:Debug>>:-O1>")
  set_target_properties(${part} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VESK_TEST_BATCH})
  target_link_libraries(${target} PRIVATE ${part})
endfunction()

# Test files per unity unit, at most: the units of one program instantiate and compile much the same
# inline code of the headers, so fewer, larger units compile it fewer times (the editor's 104 files
# take about a third less as two units than as seven of 16, and an eighth less again as one unit of
# 104 than as two of 52, which take 3.2 and 2.6 GB; the one takes 4.2 GB).
set(VESK_TEST_BATCH 128)
# vesk_test_batch_size(<var> <count>): the files per unit that split <count> test files into the
# fewest units of at most VESK_TEST_BATCH, evenly (260 files: three units of 87, not two of 128 and
# one of 2), so that no unit holds up the build far beyond the others. A program of one unit keeps
# the whole VESK_TEST_BATCH, for the sources its directory adds to it.
function(vesk_test_batch_size var count)
  math(EXPR units "(${count} + ${VESK_TEST_BATCH} - 1) / ${VESK_TEST_BATCH}")
  set(size ${VESK_TEST_BATCH})
  if(units GREATER 1)
    math(EXPR size "(${count} + ${units} - 1) / ${units}")
  endif()
  set(${var} ${size} PARENT_SCOPE)
endfunction()

# What a test file includes: GoogleTest and the standard library's usual headers.
set(VESK_TEST_PCH <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <filesystem> <functional>
    <map> <memory> <optional> <string> <string_view> <utility> <vector>)

# vesk_precompile(<target> <header>...): the headers, as they are written after #include.
function(vesk_precompile target)
  if(VESK_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# vesk_precompile_reuse(<target> <from> [SKIP <source>...]): <target> takes the precompiled header
# <from> builds instead of building one: free for a program whose flags and macros are <from>'s
# (else -Winvalid-pch says so and the headers are parsed as usual), worth it where its bigger units
# include most of <from>'s headers. The SKIP sources (those that include little of it) compile
# without, sparing them the header's load.
function(vesk_precompile_reuse target from)
  cmake_parse_arguments(ARG "" "" "SKIP" ${ARGN})
  if(VESK_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
    if(ARG_SKIP)
      set_source_files_properties(${ARG_SKIP} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endif()
endfunction()

# The test programs share their precompiled headers rather than each building its own (a .gch is a
# few hundred megabytes and costs as much as parsing its headers a few times over): a stub unit per
# header builds it with the tests' flags (VESK_TEST_OPTIONS), and each program takes it with REUSE_FROM. A program whose flags or macros differ from the
# stub's would be warned of (-Winvalid-pch) and parse the headers as usual.
#   vesk_test_pch: VESK_TEST_PCH.
#   vesk_editor_test_pch: VESK_TEST_PCH, the kinds' table and the editor's header, for the programs
#     on the editor; with fmt, the engine's plan and the settings files' templates, which the
#     editor's header leaves out and the shells' tests include through the application's headers.
set(VESK_EDITOR_TEST_PCH ${VESK_TEST_PCH} <fmt/format.h> <vesk_nodes/table.hpp> <vesk_editor/editor.hpp>
    <vesk_engine/runtime/plan.hpp> <vesk_library/machine_local.hpp>)
function(vesk_test_pch_stub stub)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${stub}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// The unit that builds the test programs' shared precompiled header.\n")
  add_library(${stub} OBJECT ${src})
  target_link_libraries(${stub} PRIVATE GTest::gtest GTest::gmock ${ARGN})
  target_compile_options(${stub} PRIVATE ${VESK_TEST_OPTIONS}
                                         $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# vesk_test_precompile(<target> [EDITOR]): <target> takes the shared test header (EDITOR: the one
# with the editor's header). The stubs are made on first use, once their libraries exist.
function(vesk_test_precompile target)
  if(NOT VESK_PCH)
    return()
  endif()
  set(stub vesk_test_pch)
  set(headers ${VESK_TEST_PCH})
  set(links "")
  if("EDITOR" IN_LIST ARGN)
    set(stub vesk_editor_test_pch)
    set(headers ${VESK_EDITOR_TEST_PCH})
    set(links vesk_editor vesk_nodes)
  endif()
  if(NOT TARGET ${stub})
    vesk_test_pch_stub(${stub} ${links})
    target_precompile_headers(${stub} PRIVATE ${headers})
  endif()
  target_precompile_headers(${target} REUSE_FROM ${stub})
endfunction()

# Called at the end of a library's directory for its test program: the shared test header, unless
# the directory gave the program one already or compiles it at -O1 (which the header, built at -O0,
# does not fit).
function(vesk_test_precompile_default target)
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(optimised ${target} VESK_TEST_OPTIMISED)
  if(NOT own AND NOT reused AND NOT optimised)
    vesk_test_precompile(${target})
  endif()
endfunction()
