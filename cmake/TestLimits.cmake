# Every test has a time limit, so that a hang fails the test command by name instead of holding it.
#
# Each test without a TIMEOUT of its own gets one from the table below (vesk_test_limits_here): its
# slowest run seen in a plain build, with room to spare on a loaded machine, times the build's factor
# (sanitizers and Debug are slow).
# Each test of a program has a limit of its own too, which starts again with each test: its
# program hears it as DORVEK_TEST_LIMIT_PER_TEST, and the program's as DORVEK_TEST_LIMIT. The testkit's
# watch (libs/dorvek_testkit/src/watchdog.cpp) names the test that is running when either runs out
# and ends the program; CTest's TIMEOUT, a minute after the program's limit, stops what the watch
# could not.

# Seconds in a plain (RelWithDebInfo) build. A test missing here gets the default; the slowest of
# those, vesk_gui_window, took 35 s, most take under 15.
set(VESK_TEST_LIMIT_DEFAULT 300)
set(VESK_TEST_LIMITS
  vesk_mcp=600       # 75 s with 8 programs at once on 15 cores
  vesk_library=600   # 67 s
  vesk_gui=600)      # 150 s, most of it JACK servers started, ended and frozen

# Seconds any one test of a program may take in a plain build, times the same factor; a program with
# a slower test names its own. The slowest tests seen: 63 s (vesk_library's decoding of ten dense
# minutes), then about 50 s (vesk_gui's thirty JACK server restarts), 11 s (vesk_clap_window), 10 s
# (vesk_mcp); most take under a second.
set(VESK_TEST_LIMIT_PER_TEST_DEFAULT 120)
set(VESK_TEST_LIMITS_PER_TEST
  vesk_library=300
  vesk_gui=300)

# How much longer a test may run in this build than in a plain one. The sanitizer builds are Debug
# builds too, and some programs slow down far more than others: vesk_engine, 12 s in a plain build,
# took 1,000-1,170 s under ThreadSanitizer on a loaded machine (its limit there: 2,400 s); the whole
# AddressSanitizer run took about three times the plain one.
function(vesk_test_time_factor out)
  if(VESK_TSAN)
    set(factor 8)
  elseif(VESK_SANITIZE)
    set(factor 4)
  elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(factor 3)
  else()
    set(factor 1)
  endif()
  set(${out} ${factor} PARENT_SCOPE)
endfunction()

# Gives the tests of the current directory their limits. Test properties belong to the directory
# that added the test, so each directory that adds tests defers this call to its own end (after the
# ENVIRONMENT its own lines set): vesk_library does it, the other test folders name it themselves.
# A test that has a TIMEOUT already keeps it.
function(vesk_test_limits_here)
  vesk_test_time_factor(factor)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_property(own TEST ${test} PROPERTY TIMEOUT)
    if(own)
      continue()
    endif()
    set(base ${VESK_TEST_LIMIT_DEFAULT})
    foreach(row ${VESK_TEST_LIMITS})
      if(row MATCHES "^${test}=([0-9]+)$")
        set(base ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set(each ${VESK_TEST_LIMIT_PER_TEST_DEFAULT})
    foreach(row ${VESK_TEST_LIMITS_PER_TEST})
      if(row MATCHES "^${test}=([0-9]+)$")
        set(each ${CMAKE_MATCH_1})
      endif()
    endforeach()
    math(EXPR limit "${base} * ${factor}")
    math(EXPR each "${each} * ${factor}")
    math(EXPR backstop "${limit} + 60")
    set_property(TEST ${test} PROPERTY TIMEOUT ${backstop})
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "DORVEK_TEST_LIMIT=${limit}"
                                                          "DORVEK_TEST_LIMIT_PER_TEST=${each}")
  endforeach()
endfunction()
