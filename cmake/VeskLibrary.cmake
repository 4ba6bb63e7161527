# vesk_library(<name> [UNITY_SOURCES] [UNITY_TESTS] [DEPS <targets>...] [PRIVATE_DEPS <targets>...] [TEST_DEPS <targets>...])
#
# Builds libs/<name> as a static library from src/*.cpp with include/ public, and, when tests/ holds
# sources, one GoogleTest executable <name>_tests registered with CTest. A test program takes the
# shared precompiled header of GoogleTest and the standard headers (VESK_TEST_PCH,
# cmake/VeskPch.cmake); a library picks another with vesk_test_precompile or vesk_precompile.
include(${CMAKE_CURRENT_LIST_DIR}/VeskPch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/TestLimits.cmake)
function(vesk_library name)
  cmake_parse_arguments(ARG "UNITY_SOURCES;UNITY_TESTS" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                        PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_UNITY_SOURCES)
      # The sources compile a few at a time as one unit: they share most of their headers, which
      # otherwise dominate the build. So names private to one file must not collide with another
      # file's; a file that cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION.
      # A file's private types are fine inside its own unit, so the warning about them is off.
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  else()
    # A library whose sources have not arrived yet: its headers and dependencies only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
  endif()
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                     ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} dorvek_testkit
                                                GTest::gtest GTest::gtest_main GTest::gmock)
    # Tests compile with VESK_TEST_OPTIONS (cmake/VeskPch.cmake): the libraries they measure keep
    # their own flags, and without contraction or fast-math the test code computes the same results
    # in much less build time.
    target_compile_options(${name}_tests PRIVATE ${VESK_TEST_OPTIONS})
    if(ARG_UNITY_TESTS)
      # Test files compile a few at a time as one unit: most of their cost is parsing the same
      # headers. So helpers at file scope need names of their own across the library's tests; a
      # file that cannot share a unit sets SKIP_UNITY_BUILD_INCLUSION. Fixtures in anonymous
      # namespaces are fine there, so the warning about them is off.
      list(LENGTH tests count)
      vesk_test_batch_size(batch ${count})
      set_target_properties(${name}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
      target_compile_options(${name}_tests PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
    # Unless the library's own lines choose otherwise (vesk_test_precompile with EDITOR, a header of
    # the program's own with vesk_precompile, or -O1 with vesk_test_optimise), the shared test header:
    # it is built once for all the programs, so even a program of one unit gains by it.
    # (DEFER reads its arguments when it runs: EVAL writes the name in now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL vesk_test_precompile_default [[${name}_tests]])")
    add_test(NAME ${name} COMMAND ${name}_tests --gtest_brief=1)
    # Death tests fork; keep them quiet and thread-safe.
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "GTEST_DEATH_TEST_STYLE=threadsafe")
    # Its time limit, once the library's own lines have set what they set (cmake/TestLimits.cmake).
    cmake_language(DEFER CALL vesk_test_limits_here)
  endif()
endfunction()

# vesk_test_unity_group(<target> <group> <files>...): the test files that cannot share a unit with
# the program's other files (their helpers' or headers' names meet those of the others) share one
# unit among themselves, instead of compiling one by one. The program's other files keep even batches
# of at most VESK_TEST_BATCH; a file marked SKIP_UNITY_BUILD_INCLUSION still compiles on its own. Call it once
# per program, after the files' other properties are set.
function(vesk_test_unity_group target group)
  set(grouped "")
  foreach(f ${ARGN})
    get_filename_component(f ${f} ABSOLUTE)
    list(APPEND grouped ${f})
  endforeach()
  set_source_files_properties(${grouped} TARGET_DIRECTORY ${target}
                              PROPERTIES UNITY_GROUP ${group} SKIP_UNITY_BUILD_INCLUSION OFF)
  get_target_property(srcs ${target} SOURCES)
  set(rest "")
  foreach(f ${srcs})
    get_filename_component(f ${f} ABSOLUTE)
    get_source_file_property(alone ${f} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(NOT f IN_LIST grouped AND NOT alone AND f MATCHES "\\.cpp$")
      list(APPEND rest ${f})
    endif()
  endforeach()
  list(LENGTH rest count)
  vesk_test_batch_size(size ${count})
  set(n 0)
  foreach(f ${rest})
    math(EXPR batch "${n} / ${size}")
    set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${batch})
    math(EXPR n "${n} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()
