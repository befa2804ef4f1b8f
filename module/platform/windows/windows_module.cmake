# qelrender.dll: the host services imported by ordinal from varnel.dll through an import library
# made from the interface's varnel.def, the halftone screens compiled in as resources, and no lib prefix.
set(QEL_VARNEL_DEF ${CMAKE_CURRENT_SOURCE_DIR}/include/qelrender/varnel.def)
set(QEL_VARNEL_IMPORTS ${CMAKE_CURRENT_BINARY_DIR}/libvarnel_imports.a)
add_custom_command(OUTPUT ${QEL_VARNEL_IMPORTS}
                   COMMAND ${CMAKE_DLLTOOL} --input-def ${QEL_VARNEL_DEF}
                           --output-lib ${QEL_VARNEL_IMPORTS}
                   DEPENDS ${QEL_VARNEL_DEF}
                   COMMENT "Import library of varnel.dll by ordinal")

# windres runs on its own: the C++ warning and code generation flags of the target are no
# options of a resource compiler.
set(QEL_HALFTONE_RC ${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/halftones.rc)
set(QEL_HALFTONE_OBJECT ${CMAKE_CURRENT_BINARY_DIR}/halftones.res.obj)
file(GLOB QEL_HALFTONE_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.hft)
list(LENGTH QEL_HALFTONE_FILES qelHalftoneCount)
if(qelHalftoneCount EQUAL 6)
  add_custom_command(OUTPUT ${QEL_HALFTONE_OBJECT}
                     COMMAND ${CMAKE_RC_COMPILER} --include-dir ${CMAKE_CURRENT_SOURCE_DIR}
                             --input ${QEL_HALFTONE_RC} --output ${QEL_HALFTONE_OBJECT}
                             --output-format coff
                     DEPENDS ${QEL_HALFTONE_RC} ${QEL_HALFTONE_FILES}
                     COMMENT "Halftone screen resources")
  set_source_files_properties(${QEL_HALFTONE_OBJECT} PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
  target_sources(qelrender PRIVATE ${QEL_HALFTONE_OBJECT})
else()
  message(WARNING "module/resources/ holds ${qelHalftoneCount} of the six halftone screen files: "
                  "qelrender.dll is built without its screens")
  set(QEL_HALFTONE_OBJECT)
endif()

add_custom_target(qel_module_windows_inputs DEPENDS ${QEL_VARNEL_IMPORTS} ${QEL_HALFTONE_OBJECT})
add_dependencies(qelrender qel_module_windows_inputs)
target_link_libraries(qelrender PRIVATE ${QEL_VARNEL_IMPORTS} advapi32)
set_target_properties(qelrender PROPERTIES PREFIX "" LINK_DEPENDS ${QEL_VARNEL_IMPORTS})
