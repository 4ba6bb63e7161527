# Script mode: cmake -DROOT=<library folder> -DOUT=<source file> -DPROGRAM_VERSION=<x.y.z> -P embed.cmake
#
# Writes a C++ source holding the manifest (ROOT/pack.toml), every shipped document (ROOT/<shelf>/
# <stem>.<ext>) as a raw string, and the first 12 hex digits of a SHA-256 over every file's
# relative path, length and bytes in path order.

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*)
list(SORT files)
set(delim "vesk_shipped")
set(digest_input "")
set(docs "")
set(manifest "")
foreach(rel IN LISTS files)
  file(READ ${ROOT}/${rel} text)
  string(FIND "${text}" ")${delim}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${rel} holds the raw-string delimiter )${delim}\"")
  endif()
  string(LENGTH "${text}" len)
  string(APPEND digest_input "${rel}\n${len}\n${text}")
  if(rel STREQUAL "pack.toml")
    set(manifest "R\"${delim}(${text})${delim}\"")
  elseif(rel MATCHES "^([a-z]+)/(.+)\\.[a-z]+$")
    string(APPEND docs "    {\"${CMAKE_MATCH_1}\", \"${CMAKE_MATCH_2}\",\n     R\"${delim}(${text})${delim}\"},\n")
  else()
    message(FATAL_ERROR "${rel} is neither the manifest nor a document on a shelf")
  endif()
endforeach()
if(manifest STREQUAL "")
  message(FATAL_ERROR "${ROOT} holds no pack.toml")
endif()
string(SHA256 digest "${digest_input}")
string(SUBSTRING "${digest}" 0 12 digits)

file(WRITE ${OUT}.new "// Written by embed.cmake from the shipped library; do not edit.
#include \"embedded.hpp\"

namespace vesk::shipped::embedded {

const std::string_view kManifest = ${manifest};

const EmbeddedDoc kDocs[] = {
${docs}};

const std::span<const EmbeddedDoc> kAll{kDocs};

const std::string_view kVersion = \"${PROGRAM_VERSION}+${digits}\";

}  // namespace vesk::shipped::embedded
")
# Rewritten only when it changed, so an unchanged library rebuilds nothing.
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
