# Fails when a folder of the render module includes a header of a folder above it. The folders
# depend one way, each on those after it:
#
#   entry -> stream -> raster -> config -> platform -> resources
#
# entry holds the exported functions and the handler table, stream the job stream and the job
# context, raster the band, colour and screen work, config the settings, platform the operating
# system. Every folder may include the interface (include/qelrender/). A folder of module/ that
# is not in the list fails too, so that a new one is given its place.
#
#   cmake -DSOURCE_DIR=<repository> -P check_module_layers.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(layers entry stream raster config platform resources)
set(module_dir ${SOURCE_DIR}/module)

set(violations)
file(GLOB entries LIST_DIRECTORIES true RELATIVE ${module_dir} ${module_dir}/*)
foreach(entry ${entries})
  if(IS_DIRECTORY ${module_dir}/${entry} AND NOT entry STREQUAL "include"
     AND NOT entry IN_LIST layers)
    list(APPEND violations "module/${entry}/: a folder with no place in the layer order")
  endif()
endforeach()

list(LENGTH layers layer_count)
math(EXPR last "${layer_count} - 1")
foreach(rank RANGE ${last})
  list(GET layers ${rank} layer)
  file(GLOB_RECURSE sources ${module_dir}/${layer}/*.h ${module_dir}/${layer}/*.cpp
       ${module_dir}/${layer}/*.c ${module_dir}/${layer}/*.rc)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" name "${line}")
      if(NOT name MATCHES "^([a-z_]+)/")
        continue()
      endif()
      list(FIND layers ${CMAKE_MATCH_1} included_rank)
      if(included_rank GREATER_EQUAL 0 AND included_rank LESS rank)
        file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
        list(APPEND violations "${where}: #include \"${name}\" (${layer} may include only the folders after it)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN layers " -> " order)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "module folders that include against the order ${order}:\n  ${text}")
endif()
