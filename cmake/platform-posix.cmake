# Libraries of the POSIX platform units: libcurl, iconv (in the C library) and
# uchardet; zlib for the shared content decoding (libcurl loads it anyway).

find_package(PkgConfig REQUIRED)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(UCHARDET REQUIRED IMPORTED_TARGET uchardet)
find_package(ZLIB REQUIRED)
target_link_libraries(tianqi_core PUBLIC ZLIB::ZLIB)

# Loading shared libraries is most of a run's start-up cost and memory, so
# uchardet and the C++ runtime go into the binary where they can.
find_library(UCHARDET_STATIC_LIBRARY libuchardet.a HINTS ${UCHARDET_LIBRARY_DIRS})
if(TIANQI_STATIC_RUNTIME AND UCHARDET_STATIC_LIBRARY)
  target_link_libraries(tianqi_core PUBLIC PkgConfig::CURL ${UCHARDET_STATIC_LIBRARY})
  target_include_directories(tianqi_core PUBLIC ${UCHARDET_INCLUDE_DIRS})
else()
  target_link_libraries(tianqi_core PUBLIC PkgConfig::CURL PkgConfig::UCHARDET)
endif()
if(TIANQI_STATIC_RUNTIME AND NOT TIANQI_SANITIZE)
  target_link_options(tianqi PRIVATE -static-libstdc++ -static-libgcc)
endif()
# Helpers the POSIX units share.
target_sources(tianqi_core PRIVATE src/platform/posix/ending_signals.cpp
               src/platform/posix/temporary_file.cpp)
