# Help and manual pages from one source (help_text.h): the --help text compiled into the
# program, and the manual page made at build time by qel_help_to_man.
add_library(qelhelp STATIC ${CMAKE_CURRENT_LIST_DIR}/help_text.cpp)
target_include_directories(qelhelp PUBLIC ${CMAKE_CURRENT_LIST_DIR})
qel_warnings(qelhelp)
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(qel_help_to_man ${CMAKE_CURRENT_LIST_DIR}/help_to_man.cpp)
  target_link_libraries(qel_help_to_man PRIVATE qelhelp)
  qel_warnings(qel_help_to_man)
endif()

# qel_help_source(TARGET SOURCE): a library TARGET whose header help_source.h holds SOURCE as
# qelhelp-format text, HelpSource.
function(qel_help_source target source)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  set(header ${CMAKE_CURRENT_BINARY_DIR}/${target}/help_source.h)
  file(CONFIGURE OUTPUT ${header}
       CONTENT "// Made by the build from ${source}.\n#pragma once\n#include <string_view>\ninline constexpr std::string_view HelpSource = R\"qelhelp(@text@)qelhelp\";\n"
       @ONLY)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/${target})
  target_link_libraries(${target} INTERFACE qelhelp)
endfunction()

# qel_manual_page(TARGET SOURCE NAME SECTION COMPONENT): NAME.SECTION made from SOURCE, installed into
# share/man/manSECTION with COMPONENT; the target's property
# QEL_MANUAL_PAGE names the page, for the test that checks it with groff.
function(qel_manual_page target source name section component)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name}.${section})
  add_custom_command(OUTPUT ${page}
                     COMMAND qel_help_to_man ${source} ${page}
                     DEPENDS qel_help_to_man ${source}
                     COMMENT "Making the manual page ${name}(${section})")
  add_custom_target(${target} ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION share/man/man${section} COMPONENT ${component})
  set_target_properties(${target} PROPERTIES QEL_MANUAL_PAGE ${page})
endfunction()
