# Fails when a host source includes anything of the render module but its interface
# (module/include/qelrender/: qelrender.h and the host records). Hosts are the engine, the tools,
# and the tests and benchmarks that drive the module from outside; the module's own unit tests
# (tests/module, tests/support, tests/windows) and benchmarks (bench/) call inside it and are
# not hosts.
#
#   cmake -DSOURCE_DIR=<repository> [-DHOST_DIRS=a;b] -P check_host_includes.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

if(HOST_DIRS)
  set(host_dirs ${HOST_DIRS})
else()
  set(host_dirs engine tools tests/engine tests/tools tests/job_driver tests/abi)
endif()

# Every folder of the module but include/ is internal; an include naming one of them, or naming
# module/ itself, reaches past the interface.
file(GLOB module_entries LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/module ${SOURCE_DIR}/module/*)
set(internal_dirs)
foreach(entry ${module_entries})
  if(IS_DIRECTORY ${SOURCE_DIR}/module/${entry} AND NOT entry STREQUAL "include")
    list(APPEND internal_dirs ${entry})
  endif()
endforeach()
list(JOIN internal_dirs "|" internal_pattern)

set(violations)
foreach(dir ${host_dirs})
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${dir}/*.h ${SOURCE_DIR}/${dir}/*.cpp
       ${SOURCE_DIR}/${dir}/*.c ${SOURCE_DIR}/${dir}/*.rc)
  foreach(source ${sources})
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*" "\\1" name "${line}")
      if(name MATCHES "(^|/)module/" OR name MATCHES "^(\\.\\./)*(${internal_pattern})/")
        file(RELATIVE_PATH where ${SOURCE_DIR} ${source})
        list(APPEND violations "${where}: #include \"${name}\"")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " text)
  message(FATAL_ERROR "host files that include the module's internals (use qelrender/qelrender.h "
                      "and the host records):\n  ${text}")
endif()
