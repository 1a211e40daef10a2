# Run by cpack after it has installed the files of the Debian package into
# its staging tree: adds what Debian asks of every package beside them.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_TIANQI_SOURCE_DIR}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

# cpack strips with plain strip, which keeps the compilers' version strings;
# Debian's packages drop them.
find_program(OBJCOPY_PROGRAM objcopy REQUIRED)
execute_process(COMMAND "${OBJCOPY_PROGRAM}" --remove-section=.comment "${root}/bin/tianqi"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot remove the .comment section of ${root}/bin/tianqi")
endif()

# The licence in the machine-readable copyright format.
file(READ "${source}/LICENSE" license)
string(REGEX REPLACE "^MIT License\n\n[^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n([^\n])" "\n \\1" license "${license}")
file(WRITE "${doc}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tianqi

Files: *
Copyright: 2026 the tianqi authors
License: Expat

License: Expat
 ${license}")

# A native package keeps its changelog as changelog.gz.
file(READ "${source}/packaging/changelog" changelog)
string(REPLACE "@VERSION@" "${CPACK_PACKAGE_VERSION}" changelog "${changelog}")
string(REPLACE "@MAINTAINER@" "${CPACK_PACKAGE_CONTACT}" changelog "${changelog}")
file(WRITE "${doc}/changelog" "${changelog}")
execute_process(COMMAND gzip -9 -n -f "${doc}/changelog" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot compress ${doc}/changelog")
endif()

file(COPY "${source}/packaging/lintian-overrides" DESTINATION "${root}/share/lintian/overrides")
file(RENAME "${root}/share/lintian/overrides/lintian-overrides"
     "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
