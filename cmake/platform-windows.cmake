# Libraries of the Windows platform units: WinHTTP, MLang (COM) and zlib,
# the one library not part of Windows, linked statically.

find_library(ZLIB_STATIC_LIBRARY libz.a REQUIRED)
target_compile_definitions(tianqi_core PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0A00)
target_link_libraries(tianqi_core PUBLIC ${ZLIB_STATIC_LIBRARY} winhttp ole32 uuid)
target_link_options(tianqi PRIVATE -municode)
# Helpers the Windows units share.
target_sources(tianqi_core PRIVATE
  src/platform/windows/code_pages.cpp
  src/platform/windows/error_message.cpp
  src/platform/windows/wide.cpp)
