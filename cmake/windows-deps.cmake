# What the Windows cross build needs and Debian ships no mingw build of, made at configure time
# inside the build tree: GoogleTest from Debian's googletest sources (/usr/src/googletest), and
# jbigkit from Debian's jbigkit source package, for the JBIG decoder of qelprint's inspect (the
# engine encodes with its own code). Included right after project() by the windows preset;
# nothing of it is committed.
include_guard(GLOBAL)

set(QEL_DEPS_DIR ${CMAKE_BINARY_DIR}/_deps)
set(QEL_DEPS_PREFIX ${QEL_DEPS_DIR}/prefix)
file(MAKE_DIRECTORY ${QEL_DEPS_DIR})
cmake_host_system_information(RESULT qelHostCores QUERY NUMBER_OF_PHYSICAL_CORES)
if(qelHostCores GREATER 4)
  set(qelHostCores 4)
endif()

# ---- GoogleTest ----------------------------------------------------------------------------------
set(QEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
if((NOT DEFINED QEL_BUILD_TESTS OR QEL_BUILD_TESTS) AND NOT EXISTS ${QEL_DEPS_PREFIX}/lib/cmake/GTest/GTestConfig.cmake)
  if(NOT EXISTS ${QEL_GTEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found at ${QEL_GTEST_SOURCE} "
                        "(Debian package googletest)")
  endif()
  message(STATUS "Cross-building GoogleTest from ${QEL_GTEST_SOURCE}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${QEL_GTEST_SOURCE} -B ${QEL_DEPS_DIR}/googletest-build
            -G ${CMAKE_GENERATOR} -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${QEL_DEPS_PREFIX}
            -DCMAKE_CROSSCOMPILING_EMULATOR=
    OUTPUT_FILE ${QEL_DEPS_DIR}/googletest-configure.log
    ERROR_FILE ${QEL_DEPS_DIR}/googletest-configure.log
    RESULT_VARIABLE result)
  if(result EQUAL 0)
    execute_process(
      COMMAND ${CMAKE_COMMAND} --build ${QEL_DEPS_DIR}/googletest-build --target install
              --parallel ${qelHostCores}
      OUTPUT_FILE ${QEL_DEPS_DIR}/googletest-build.log
      ERROR_FILE ${QEL_DEPS_DIR}/googletest-build.log
      RESULT_VARIABLE result)
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "GoogleTest cross build failed; see ${QEL_DEPS_DIR}/googletest-*.log")
  endif()
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${QEL_DEPS_PREFIX})
set(GTest_DIR ${QEL_DEPS_PREFIX}/lib/cmake/GTest CACHE PATH "" FORCE)

# ---- jbigkit -------------------------------------------------------------------------------------
# The version of the system's own libjbig, so that both builds decode with the same code; the
# newest source when that library is not installed.
execute_process(COMMAND dpkg-query -W -f=\${Version} libjbig-dev
                OUTPUT_VARIABLE qelJbigVersion ERROR_QUIET RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  set(qelJbigVersion "")
endif()
set(qelJbigStamp ${QEL_DEPS_DIR}/jbigkit-${qelJbigVersion}.dir)
if(NOT EXISTS ${qelJbigStamp})
  message(STATUS "Fetching Debian's jbigkit source package ${qelJbigVersion}")
  file(REMOVE_RECURSE ${QEL_DEPS_DIR}/jbigkit)
  execute_process(
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian-source.sh jbigkit "${qelJbigVersion}"
            ${QEL_DEPS_DIR}/jbigkit
    OUTPUT_VARIABLE qelJbigSource OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 AND NOT qelJbigVersion STREQUAL "")
    # The archive may have moved on from the installed version: the newest source then, which
    # the comparison of the two builds' streams checks all the same.
    message(WARNING "jbigkit source ${qelJbigVersion} not available; taking the newest")
    file(REMOVE_RECURSE ${QEL_DEPS_DIR}/jbigkit)
    execute_process(
      COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/debian-source.sh jbigkit "" ${QEL_DEPS_DIR}/jbigkit
      OUTPUT_VARIABLE qelJbigSource OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result)
  endif()
  if(NOT result EQUAL 0 OR NOT EXISTS "${qelJbigSource}/libjbig/jbig.c")
    message(FATAL_ERROR "Could not fetch Debian's jbigkit source package")
  endif()
  file(WRITE ${qelJbigStamp} "${qelJbigSource}")
endif()
file(READ ${qelJbigStamp} QEL_JBIG_SOURCE)

# The same three objects as Debian's libjbig.so: the T.82 and T.85 codecs and their arithmetic
# coder.
add_library(qel_jbig STATIC ${QEL_JBIG_SOURCE}/libjbig/jbig.c ${QEL_JBIG_SOURCE}/libjbig/jbig85.c
                            ${QEL_JBIG_SOURCE}/libjbig/jbig_ar.c)
target_include_directories(qel_jbig SYSTEM PUBLIC ${QEL_JBIG_SOURCE}/libjbig)
# Debian's sources as they are: their own warnings are not this project's to fix.
target_compile_options(qel_jbig PRIVATE -w)
# The project's one jbig target (cmake/jbig.cmake), here made from these sources.
add_library(Jbig::jbig ALIAS qel_jbig)
