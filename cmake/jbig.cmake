# jbigkit's libjbig (the T.82 and T.85 codecs) as one imported target, Jbig::jbig, for every part
# that encodes or decodes JBIG: the engine, the host library's stream reader, and the tests that
# check our output with a real decoder. The Windows cross build makes the target from Debian's
# jbigkit sources (windows-deps.cmake) before this runs.
if(TARGET Jbig::jbig)
  return()
endif()
find_path(QEL_JBIG_INCLUDE_DIR NAMES jbig.h jbig85.h REQUIRED)
find_library(QEL_JBIG_LIBRARY NAMES jbig REQUIRED)
add_library(Jbig::jbig UNKNOWN IMPORTED)
set_target_properties(Jbig::jbig PROPERTIES IMPORTED_LOCATION ${QEL_JBIG_LIBRARY}
                                            INTERFACE_INCLUDE_DIRECTORIES ${QEL_JBIG_INCLUDE_DIR})
