# Install layout and packages. `cmake --install` puts the program in bin/,
# and on Linux the manual page in share/man/man1/ and README, LICENSE, an
# example opconfig.ini and the scheduler examples in share/doc/tianqi/.
# CPack turns that into a Debian package on Linux and a zip on Windows.

include(GNUInstallDirs)

option(TIANQI_DEMO_PACKAGE
  "Allow a package that keeps the unconfigured forecast-site.invalid host (demos and tests)" OFF)
# The package presets (deb, windows-release) set this, so that a build for a
# package stops at once, not after a full build when cpack refuses it.
option(TIANQI_PACKAGE_BUILD
  "Refuse, while configuring, a reserved FORECAST_SITE_HOST unless TIANQI_DEMO_PACKAGE is on" OFF)
if(TIANQI_PACKAGE_BUILD AND site_host_reserved AND NOT TIANQI_DEMO_PACKAGE)
  message(FATAL_ERROR
    "tianqi: FORECAST_SITE_HOST is ${FORECAST_SITE_HOST}, a reserved name that is no forecast "
    "website. Leave it to the preset (www.weather.com.cn) or configure with "
    "-DFORECAST_SITE_HOST=<the forecast website's host> for a package users can run, or with "
    "-DTIANQI_DEMO_PACKAGE=ON for a demo package.")
endif()
set(TIANQI_PACKAGE_MAINTAINER "tianqi authors <tianqi@packages.invalid>" CACHE STRING
    "Maintainer field of the Debian package: name <address> of whoever builds and ships it")

if(WIN32)
  # The zip holds everything side by side, as Windows users unpack and run it.
  install(TARGETS tianqi tianqi_task RUNTIME DESTINATION .)

  # Text as a Windows editor saves it: CR LF (README.txt is written for
  # Windows users, in plain text for Notepad), and the example configuration
  # and the task script in the ANSI code page of Chinese Windows (GBK)
  # without a byte-order mark, since the program reads opconfig.ini in the
  # system's code page and cmd reads a batch file in the console's.
  set(windows_text_script ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-text.cmake)
  set(windows_text_files
      "packaging/README-windows.txt:README.txt:"
      "LICENSE:LICENSE.txt:"
      "contrib/opconfig.ini:opconfig.ini:GBK"
      "contrib/tianqi-schtasks.cmd:tianqi-schtasks.cmd:GBK")
  set(windows_text_outputs "")
  foreach(entry IN LISTS windows_text_files)
    string(REPLACE ":" ";" fields "${entry}:")
    list(GET fields 0 source)
    list(GET fields 1 name)
    list(GET fields 2 encoding)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/windows/${name})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_SOURCE_DIR}/${source}
              -DOUTPUT=${output} -DENCODING=${encoding} -P ${windows_text_script}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${windows_text_script}
      VERBATIM)
    list(APPEND windows_text_outputs ${output})
  endforeach()
  # The licences of the libraries linked into tianqi.exe.
  set(notices_script ${CMAKE_CURRENT_SOURCE_DIR}/cmake/third-party-notices.cmake)
  set(notices ${CMAKE_CURRENT_BINARY_DIR}/windows/notices/THIRD-PARTY-NOTICES.txt)
  add_custom_command(OUTPUT ${notices}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${notices}.lf -P ${notices_script}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${notices}.lf -DOUTPUT=${notices} -P ${windows_text_script}
    DEPENDS ${notices_script} ${windows_text_script}
    VERBATIM)
  list(APPEND windows_text_outputs ${notices})
  add_custom_target(windows_text ALL DEPENDS ${windows_text_outputs})
  install(FILES ${windows_text_outputs} DESTINATION .)
else()
  install(TARGETS tianqi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Installed compressed at the highest level, as Debian policy asks.
  set(man_page ${CMAKE_CURRENT_BINARY_DIR}/tianqi.1.gz)
  add_custom_command(OUTPUT ${man_page}
    COMMAND gzip -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/docs/tianqi.1 > ${man_page}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/tianqi.1
    VERBATIM)
  add_custom_target(man_page ALL DEPENDS ${man_page})
  install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

  install(FILES README.md LICENSE contrib/opconfig.ini contrib/tianqi.cron
                contrib/tianqi.service contrib/tianqi.timer
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME tianqi)
set(CPACK_PACKAGE_VENDOR "the tianqi authors")
set(CPACK_PACKAGE_CONTACT "${TIANQI_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a text file with a city's daily weather forecast")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Read by cmake/package-checks.cmake when cpack runs.
set(CPACK_TIANQI_SITE_HOST "${FORECAST_SITE_HOST}")
set(CPACK_TIANQI_DEMO_PACKAGE "${TIANQI_DEMO_PACKAGE}")
set(CPACK_TIANQI_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
set(CPACK_TIANQI_STATIC_RUNTIME "${TIANQI_STATIC_RUNTIME}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/package-checks.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME tianqi-${PROJECT_VERSION}-windows-x64)
  # The files sit at the top of the zip: unpacked into C:\tianqi, as
  # README.txt says, tianqi.exe is C:\tianqi\tianqi.exe.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The roots an https site's certificate must chain to, after a redirect
  # there: libcurl's default CA bundle, /etc/ssl/certs/ca-certificates.crt.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
  # The long description; CPack puts the summary above it.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "tianqi reads a city code from opconfig.ini in the current directory, fetches
the city's forecast page over HTTP, reports each day entry it finds, and
writes up to seven days to a UTF-8 text file in the same directory, replacing
it atomically. It is meant to run unattended from cron or a systemd timer;
examples of both are in /usr/share/doc/tianqi.")
  # The copyright file, the changelog and the lintian overrides belong to the
  # Debian package only; they are added to its tree before it is packed.
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb-extras.cmake)
endif()

include(CPack)
