# Writes the third-party notices of the Windows zip: tianqi.exe links the GCC
# runtime (libstdc++, libgcc), the mingw-w64 runtime with winpthreads, and
# zlib statically, and carries their copyright and licence texts with it.
# The texts are the Debian copyright files of the packages those libraries
# come from, so they follow the toolchain that built the program.
#
#   cmake -DOUTPUT=notices.txt -P third-party-notices.cmake
if(NOT DEFINED OUTPUT)
  message(FATAL_ERROR "third-party-notices.cmake needs -DOUTPUT=...")
endif()

# Section title (the libraries, as the notices name them) and Debian package.
set(sections
  "GCC runtime: libstdc++ and libgcc|gcc-mingw-w64-base"
  "mingw-w64 runtime and winpthreads|mingw-w64-common"
  "zlib|libz-mingw-w64-dev")

set(text "THIRD-PARTY NOTICES

tianqi.exe contains parts of the libraries below, linked into it when it was
built. Each section names them and gives their copyright and licence texts,
as the Debian packages of the build tools carry them.
")
foreach(section IN LISTS sections)
  string(REPLACE "|" ";" fields "${section}")
  list(GET fields 0 title)
  list(GET fields 1 package)
  set(copyright "/usr/share/doc/${package}/copyright")
  if(NOT EXISTS "${copyright}")
    message(FATAL_ERROR "no ${copyright}: install ${package} (scripts/install-deps windows)")
  endif()
  file(READ "${copyright}" body)
  string(APPEND text "

==============================================================================
${title}
(from ${copyright})
==============================================================================

${body}")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
