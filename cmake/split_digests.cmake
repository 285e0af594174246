# Writes the header of the two SHA-256 digests the split job checks its copies against:
# cmake -DPROGRAM=... -DRUNTIME=... -DOUT=... -P split_digests.cmake
file(SHA256 ${PROGRAM} program)
file(SHA256 ${RUNTIME} runtime)
set(text "// Generated from the shipped stemcut and its runtime; never edited.\n#pragma once\n")
string(APPEND text "constexpr char kSplitProgramDigest[] = \"${program}\";\n")
string(APPEND text "constexpr char kSplitRuntimeDigest[] = \"${runtime}\";\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
