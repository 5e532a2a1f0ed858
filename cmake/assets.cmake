# Embeds the built page into the program as a static library.
#
#   quorvane_embed_assets(<target> <dist_dir>)
#
# runs gen_assets over <dist_dir> at build time and builds <target> from its
# output: the compressed bodies in read-only data and the sorted entry table
# behind "generated/assets.hpp". Everything generated stays in the build tree.

# Script mode: the build step that checks for the page before packing it.
if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT IS_DIRECTORY "${QUORVANE_DIST_DIR}")
    message(FATAL_ERROR "${QUORVANE_DIST_LABEL} is missing: run `make build`")
  endif()
  return()
endif()

function(quorvane_embed_assets target dist_dir)
  get_filename_component(dist_dir "${dist_dir}" ABSOLUTE)
  file(RELATIVE_PATH dist_label "${PROJECT_SOURCE_DIR}" "${dist_dir}")
  set(out_dir "${CMAKE_BINARY_DIR}/generated/${target}")
  set(outputs
    "${out_dir}/assets.bin"
    "${out_dir}/assets_data.S"
    "${out_dir}/assets_index.cpp"
    "${out_dir}/generated/assets.hpp")
  set(stamp "${out_dir}/assets.stamp")

  # The glob is checked again at every build, so a file added to the page
  # re-runs the generator. The listing itself is a dependency too, because
  # removing a file changes the set of inputs without making any of them
  # newer; it is rewritten only when the listing changes.
  file(GLOB_RECURSE dist_files CONFIGURE_DEPENDS "${dist_dir}/*")
  list(SORT dist_files)
  string(REPLACE ";" "\n" dist_listing "${dist_files}")
  set(listing_file "${out_dir}/dist_files.txt")
  if(EXISTS "${listing_file}")
    file(READ "${listing_file}" old_listing)
  endif()
  if(NOT EXISTS "${listing_file}" OR NOT old_listing STREQUAL dist_listing)
    file(WRITE "${listing_file}" "${dist_listing}")
  endif()

  # gen_assets leaves unchanged outputs untouched so an unchanged page
  # relinks nothing; the stamp is what tells the build tool the step ran.
  add_custom_command(
    OUTPUT "${stamp}" ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DQUORVANE_DIST_DIR=${dist_dir}"
            "-DQUORVANE_DIST_LABEL=${dist_label}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
    COMMAND gen_assets "${dist_dir}" "${out_dir}"
    COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
    DEPENDS gen_assets ${dist_files} "${listing_file}"
    COMMENT "Embedding ${dist_label}"
    VERBATIM)

  add_library(${target} STATIC "${out_dir}/assets_index.cpp" "${out_dir}/assets_data.S")
  # The assembler knows nothing of .incbin inputs, so the object that pulls
  # in the blob must be told to rebuild when the blob changes.
  set_source_files_properties("${out_dir}/assets_data.S" PROPERTIES
    OBJECT_DEPENDS "${out_dir}/assets.bin")
  target_include_directories(${target} PUBLIC "${out_dir}")
  # The entries are shell::asset_entry values, and whoever reads them builds
  # a shell::asset_table from them.
  target_link_libraries(${target} PUBLIC shell_core)
endfunction()
