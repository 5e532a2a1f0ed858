# The deployment profile: service addresses and the updater's key. The build
# reads the file named by QUORVANE_DEPLOYMENT, by default the local profile
# that points at the loopback stand-ins.
if(DEFINED ENV{QUORVANE_DEPLOYMENT} AND NOT "$ENV{QUORVANE_DEPLOYMENT}" STREQUAL "")
  set(_default_deployment "$ENV{QUORVANE_DEPLOYMENT}")
else()
  set(_default_deployment "${CMAKE_SOURCE_DIR}/deploy/local.json")
endif()
set(QUORVANE_DEPLOYMENT_FILE "${_default_deployment}" CACHE FILEPATH "Deployment profile")
if(NOT IS_ABSOLUTE "${QUORVANE_DEPLOYMENT_FILE}")
  set(QUORVANE_DEPLOYMENT_FILE "${CMAKE_SOURCE_DIR}/${QUORVANE_DEPLOYMENT_FILE}")
endif()
if(NOT EXISTS "${QUORVANE_DEPLOYMENT_FILE}")
  message(FATAL_ERROR "Deployment profile not found: ${QUORVANE_DEPLOYMENT_FILE}")
endif()
