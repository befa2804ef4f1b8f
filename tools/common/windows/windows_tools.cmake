# The host libraries of the tools, for the Windows build: the same parts as on POSIX without
# MuPDF and libpng (they exist for the build machine only), the POSIX file calls from
# windows/posix_io, jbigkit from the cross build's own copy.
set(QEL_TOOLS_POSIX_IO ${CMAKE_CURRENT_SOURCE_DIR}/windows/posix_io.h)

add_library(qelstream STATIC job_stream.cpp jbig_decoder.cpp stream_inspector.cpp
                             atomic_output.cpp file_bytes.cpp windows/unavailable_formats.cpp
                             windows/posix_io.cpp)
target_include_directories(qelstream PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qelstream PUBLIC Jbig::jbig qelrender_interface)

add_library(qelplacement STATIC page_placement.cpp)
target_include_directories(qelplacement PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qelplacement PUBLIC qelrender_interface)

add_library(qelinputs STATIC documents.cpp pnm_decoder.cpp image_document.cpp test_page.cpp)
target_include_directories(qelinputs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(qelinputs PUBLIC qelstream qelplacement)

add_library(qelhost STATIC render_module.cpp job_printer.cpp band_pipeline.cpp oem_settings.cpp
                           setting_table.cpp ini_file.cpp)
target_include_directories(qelhost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(qelhost PUBLIC qelrender_interface qelplacement varnel Threads::Threads)
target_compile_definitions(qelhost PRIVATE
                           # windows.h without its GDI part, whose StartDoc macro would rename
                           # the handler of that name, and without min and max macros.
                           NOGDI NOMINMAX)

foreach(library qelstream qelplacement qelinputs qelhost)
  qel_warnings(${library})
  # PUBLIC: the programs' own sources make the same calls.
  target_compile_options(${library} PUBLIC "SHELL:-include ${QEL_TOOLS_POSIX_IO}")
endforeach()
