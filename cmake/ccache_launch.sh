#!/bin/sh
# Runs one compile through ccache (the first argument). Units built on a precompiled header are taken
# from the cache only when ccache may ignore the header's macros and time stamps: the header's own
# compile is hashed in their place.
#
# A precompiled header records the absolute paths of the headers it holds. With a base directory set
# (CCACHE_BASEDIR or base_dir), ccache would hand a header compiled in one checkout to another; the
# second checkout's units then meet their own headers as new files and fail on redefinitions. The
# precompiled header's own compile is therefore hashed with its paths as they are.
ccache=$1
shift
for arg in "$@"; do
  case $arg in
    *.gch) CCACHE_BASEDIR=; export CCACHE_BASEDIR; break ;;
  esac
done
CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_SLOPPINESS
exec "$ccache" "$@"
