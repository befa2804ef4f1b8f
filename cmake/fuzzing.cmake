# libFuzzer targets. The fuzz preset compiles the whole tree with clang and
# -fsanitize=address,undefined,fuzzer-no-link, so that the code under test carries coverage and
# the sanitizers; each target adds libFuzzer's own main at link time.
#
#   qel_add_fuzzer(NAME SOURCES file... [LIBS library...])
#
# builds the fuzzer NAME and records it in the global property QEL_FUZZERS. Its seed corpus is
# fuzz/corpus/NAME/ (committed files, made by our own tools) together with whatever the target's
# seed generator writes to build/fuzz/corpus/NAME/ (see fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QEL_BUILD_FUZZERS needs clang (libFuzzer): use the fuzz preset")
endif()

function(qel_add_fuzzer name)
  cmake_parse_arguments(FUZZER "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${FUZZER_SOURCES})
  target_link_libraries(${name} PRIVATE ${FUZZER_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  qel_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY QEL_FUZZERS ${name})
endfunction()
