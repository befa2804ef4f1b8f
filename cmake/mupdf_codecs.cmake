# MuPDF's image codecs inside the host's memory accounts. MuPDF allocates through the counting
# allocator (tools/common/inputs/mupdf_context.cpp), and so do zlib, jbig2dec and FreeType, which it
# hands that allocator; OpenJPEG and libjpeg, as Debian ships them shared, call malloc of their
# own. Both are linked here from their static libraries instead, each without its memory layer:
# OpenJPEG's opj_malloc family then resolves to MuPDF's own (which allocates through the context),
# libjpeg's jpeg_get_small/large family to the host's (mupdf_context.cpp).
#
# qel_codec_flags(<out> <flags>): MuPDF's link flags with -lopenjp2 and -ljpeg replaced by the
# copies made here.
find_library(QEL_OPENJP2_STATIC NAMES libopenjp2.a REQUIRED)
find_library(QEL_JPEG_STATIC NAMES libjpeg.a REQUIRED)
set(QEL_CODEC_DIR ${CMAKE_BINARY_DIR}/codecs)
set(QEL_OPENJP2_COPY ${QEL_CODEC_DIR}/libqel_openjp2.a)
set(QEL_JPEG_COPY ${QEL_CODEC_DIR}/libqel_jpeg.a)
add_custom_command(OUTPUT ${QEL_OPENJP2_COPY}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${QEL_CODEC_DIR}
                   COMMAND ${CMAKE_COMMAND} -E copy ${QEL_OPENJP2_STATIC} ${QEL_OPENJP2_COPY}
                   COMMAND ${CMAKE_AR} d ${QEL_OPENJP2_COPY} opj_malloc.c.o
                   DEPENDS ${QEL_OPENJP2_STATIC}
                   COMMENT "OpenJPEG without its allocator")
add_custom_command(OUTPUT ${QEL_JPEG_COPY}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${QEL_CODEC_DIR}
                   COMMAND ${CMAKE_COMMAND} -E copy ${QEL_JPEG_STATIC} ${QEL_JPEG_COPY}
                   COMMAND ${CMAKE_AR} d ${QEL_JPEG_COPY} jmemnobs.c.o
                   DEPENDS ${QEL_JPEG_STATIC}
                   COMMENT "libjpeg without its memory layer")
add_custom_target(qel_codec_copies DEPENDS ${QEL_OPENJP2_COPY} ${QEL_JPEG_COPY})

function(qel_codec_flags out)
  set(flags ${ARGN})
  list(TRANSFORM flags REPLACE "^-lopenjp2$" ${QEL_OPENJP2_COPY})
  list(TRANSFORM flags REPLACE "^-ljpeg$" ${QEL_JPEG_COPY})
  set(${out} ${flags} PARENT_SCOPE)
endfunction()
