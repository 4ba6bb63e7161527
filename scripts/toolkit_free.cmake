# Checks that the libraries which must run with no window link no GUI toolkit: the file the
# configure step writes (one line a library: its name, a tab, everything it links) names no Dear
# ImGui, GLFW, OpenGL, EGL or vesk_ui. Prints each fault and fails when there is one.
#
#   cmake -DCLOSURES=<build dir>/link_closures.txt -P scripts/toolkit_free.cmake
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${CLOSURES}" lines)
if(NOT lines)
  message(FATAL_ERROR "toolkit_free: ${CLOSURES} lists no library — configure the build again")
endif()
set(faults "")
foreach(line IN LISTS lines)
  string(REPLACE "\t" ";" parts "${line}")
  list(POP_FRONT parts lib)
  foreach(item IN LISTS parts)
    string(TOLOWER "${item}" lower)
    if(lower MATCHES "imgui|glfw|opengl|(^|[^a-z])egl|libgl[.x]|libegl|vesk_ui")
      list(APPEND faults "${lib} links ${item} — what calls the GUI toolkit belongs in vesk_ui, above it")
    endif()
  endforeach()
  list(LENGTH parts n)
  message(STATUS "${lib}: ${n} libraries linked")
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "toolkit_free:\n  ${text}")
endif()
