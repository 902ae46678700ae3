# The README states the project's version: cmake -DREADME=<file> -DVERSION=<x.y.z.w> -P CheckReadmeVersion.cmake
file(READ "${README}" text)
string(REGEX MATCH "This is version ([0-9.]+)" found "${text}")
if(NOT found)
  message(FATAL_ERROR "${README} does not say \"This is version ...\"")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "${README} states version ${CMAKE_MATCH_1}, the project is ${VERSION}")
endif()
