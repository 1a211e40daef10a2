# Libraries of the Windows platform units: WinHTTP, MLang (COM) and zlib,
# the one library not part of Windows, linked statically.

find_library(ZLIB_STATIC_LIBRARY libz.a REQUIRED)
target_compile_definitions(tianqi_core PUBLIC UNICODE _UNICODE _WIN32_WINNT=0x0A00)
target_link_libraries(tianqi_core PUBLIC ${ZLIB_STATIC_LIBRARY} winhttp crypt32 ole32 uuid advapi32)
# No link time in the PE header, so that a rebuild gives the same bytes; the
# link map tells the notices check which libraries went into tianqi.exe.
target_link_options(tianqi PRIVATE -municode -Wl,--no-insert-timestamp
                    -Wl,-Map=${CMAKE_BINARY_DIR}/tianqi.map)
# Helpers the Windows units share.
target_sources(tianqi_core PRIVATE
  src/platform/windows/code_pages.cpp
  src/platform/windows/error_message.cpp
  src/platform/windows/wide.cpp)
target_sources(tianqi_core PRIVATE
  src/platform/windows/control_events.cpp
  src/platform/windows/long_path.cpp
  src/platform/windows/temporary_file.cpp)
# What the transport asks of WinHTTP besides one hop's bytes.
target_sources(tianqi_core PRIVATE
  src/platform/windows/system_proxy_settings.cpp
  src/platform/windows/winhttp_answer.cpp)

# The manifest (long paths, Windows 10 and 11) and the version resource,
# compiled by windres. Version, copyright and licence come from the project
# and LICENSE, so they never drift apart.
enable_language(RC)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE TIANQI_LICENSE LIMIT_COUNT 1)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE TIANQI_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
set(TIANQI_DESCRIPTION "Keeps a text file with a city's daily weather forecast")
set(TIANQI_FILE_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(TIANQI_FILE_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(TIANQI_MANIFEST ${CMAKE_BINARY_DIR}/resources/tianqi.manifest)
configure_file(src/platform/windows/resources/tianqi.manifest.in ${TIANQI_MANIFEST} @ONLY)
configure_file(src/platform/windows/resources/tianqi.rc.in
               ${CMAKE_BINARY_DIR}/resources/tianqi.rc @ONLY)
target_sources(tianqi PRIVATE ${CMAKE_BINARY_DIR}/resources/tianqi.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/resources/tianqi.rc PROPERTIES
  OBJECT_DEPENDS ${TIANQI_MANIFEST})

# tianqi-task.exe, what the daily task starts: a GUI-subsystem program
# (WIN32: -mwindows), so that a run opens no console window.
add_executable(tianqi_task WIN32 src/task_log/task_entry_point.cpp
               src/platform/windows/task_process.cpp)
set_target_properties(tianqi_task PROPERTIES OUTPUT_NAME tianqi-task)
target_link_libraries(tianqi_task PRIVATE tianqi_core)
target_link_options(tianqi_task PRIVATE -municode -Wl,--no-insert-timestamp
                    -Wl,-Map=${CMAKE_BINARY_DIR}/tianqi-task.map)
