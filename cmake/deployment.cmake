# The deployment profile: service addresses and the updater's key. Both halves
# read the file named by QUORVANE_DEPLOYMENT (relative to the source folder),
# by default the local profile that points at the loopback stand-ins.
#
# Nothing is cached: every build resolves the variable and the file again and
# copies the profile into the build tree when it changed, so a build with
# another profile regenerates the shell's context; the page's profile is then
# checked against it before the two are packed together.

# Script mode: the build step that resolves and copies the profile.
if(CMAKE_SCRIPT_MODE_FILE)
  if(DEFINED ENV{QUORVANE_DEPLOYMENT} AND NOT "$ENV{QUORVANE_DEPLOYMENT}" STREQUAL "")
    set(profile "$ENV{QUORVANE_DEPLOYMENT}")
  else()
    set(profile "deploy/local.json")
  endif()
  if(NOT IS_ABSOLUTE "${profile}")
    set(profile "${QUORVANE_SOURCE_DIR}/${profile}")
  endif()
  if(NOT EXISTS "${profile}")
    message(FATAL_ERROR "Deployment profile not found: ${profile}")
  endif()
  file(COPY_FILE "${profile}" "${QUORVANE_DEPLOYMENT_COPY}" ONLY_IF_DIFFERENT)
  return()
endif()

set(QUORVANE_DEPLOYMENT_FILE "${CMAKE_BINARY_DIR}/generated/deployment.json")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/generated")
add_custom_target(quorvane_deployment
  COMMAND "${CMAKE_COMMAND}" "-DQUORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
          "-DQUORVANE_DEPLOYMENT_COPY=${QUORVANE_DEPLOYMENT_FILE}"
          -P "${CMAKE_CURRENT_LIST_FILE}"
  BYPRODUCTS "${QUORVANE_DEPLOYMENT_FILE}"
  COMMENT "Reading the deployment profile"
  VERBATIM)
