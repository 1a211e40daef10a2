# Read by cpack before it builds a package. A package is for users, so it
# must fetch from a real forecast site: refuse the reserved example hosts
# unless the build asked for a demo package (-DTIANQI_DEMO_PACKAGE=ON).
include("${CPACK_TIANQI_SOURCE_DIR}/cmake/reserved-hosts.cmake")
tianqi_is_reserved_host("${CPACK_TIANQI_SITE_HOST}" reserved)
if(reserved AND NOT CPACK_TIANQI_DEMO_PACKAGE)
  message(FATAL_ERROR
    "tianqi: this build fetches from ${CPACK_TIANQI_SITE_HOST}, a reserved name that is no "
    "forecast website. Configure with the deb or windows-release preset (www.weather.com.cn) "
    "or with -DFORECAST_SITE_HOST=<the forecast website's host> for a package users can run, "
    "or with -DTIANQI_DEMO_PACKAGE=ON for a demo package.")
endif()

# The Debian package's Depends come from dpkg-shlibdeps; without it cpack
# would only warn and pack a program that installs where it cannot start.
if(CPACK_GENERATOR STREQUAL "DEB" OR CPACK_GENERATOR MATCHES "(^|;)DEB(;|$)")
  if(CPACK_TIANQI_STATIC_RUNTIME)
    message(FATAL_ERROR
      "tianqi: a Debian package links the system's shared libraries, so that their fixes "
      "reach it; this build links uchardet and the C++ runtime in. Configure with "
      "-DTIANQI_STATIC_RUNTIME=OFF (cmake --preset deb).")
  endif()
  find_program(TIANQI_DPKG_SHLIBDEPS dpkg-shlibdeps NO_CACHE NO_DEFAULT_PATH PATHS ENV PATH)
  if(NOT TIANQI_DPKG_SHLIBDEPS)
    message(FATAL_ERROR
      "tianqi: dpkg-shlibdeps is missing, so the package's Depends cannot be computed. "
      "Install dpkg-dev (scripts/install-deps does).")
  endif()
endif()

# Packages made from one commit are the same bytes wherever they are made:
# the times in them are the commit's time, unless SOURCE_DATE_EPOCH is set.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(TIANQI_GIT git NO_CACHE)
  if(TIANQI_GIT)
    execute_process(COMMAND "${TIANQI_GIT}" log -1 --format=%ct
                    WORKING_DIRECTORY "${CPACK_TIANQI_SOURCE_DIR}"
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_status ERROR_QUIET)
  endif()
  if(NOT TIANQI_GIT OR NOT git_status EQUAL 0 OR NOT commit_time MATCHES "^[0-9]+$")
    message(FATAL_ERROR
      "tianqi: cannot read the commit's time from git in ${CPACK_TIANQI_SOURCE_DIR}; "
      "outside a git checkout, set SOURCE_DATE_EPOCH to the release's time.")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${commit_time}")
endif()
