# Read by cpack before it builds a package. A package is for users, so it
# must fetch from a real forecast site: refuse the reserved .invalid default
# unless the build asked for a demo package (-DTIANQI_DEMO_PACKAGE=ON).
if(CPACK_TIANQI_SITE_HOST MATCHES "(^|\\.)invalid$" AND NOT CPACK_TIANQI_DEMO_PACKAGE)
  message(FATAL_ERROR
    "tianqi: this build fetches from ${CPACK_TIANQI_SITE_HOST}, a host that never exists. "
    "Configure with -DFORECAST_SITE_HOST=<the forecast website's host> for a package "
    "users can run, or with -DTIANQI_DEMO_PACKAGE=ON for a demo package.")
endif()
