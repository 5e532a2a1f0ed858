# Every layer publishes its headers under its own name ("shell/app.hpp",
# "lib/commands.hpp") through a folder in the build tree that holds only a
# link to that layer's sources. A target that does not link a layer never
# sees its include directory, so an upward include fails to compile. A
# plug-in publishes its own folder under "plugins/<name>", so linking one
# plug-in shows no other.
function(quorvane_layer_headers target layer_dir layer_name)
  set(root "${CMAKE_BINARY_DIR}/include/${layer_name}")
  get_filename_component(link_parent "${root}/${layer_name}" DIRECTORY)
  file(MAKE_DIRECTORY "${link_parent}")
  if(NOT EXISTS "${root}/${layer_name}")
    file(CREATE_LINK "${layer_dir}" "${root}/${layer_name}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()
