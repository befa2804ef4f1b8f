# varnel.dll: the services at their ordinals from the interface's varnel.def. The varnel C++ interface that hosts
# (qelprint, the tests) call is exported by name: ld's automatic export, which leaves out the
# statically linked GCC and C++ runtimes.
set(VARNEL_DEF ${PROJECT_SOURCE_DIR}/module/include/qelrender/varnel.def)
target_sources(varnel PRIVATE ${VARNEL_DEF})
target_link_options(varnel PRIVATE -Wl,--export-all-symbols -Wl,--exclude-libs,ALL)
set_target_properties(varnel PROPERTIES PREFIX "" LINK_DEPENDS ${VARNEL_DEF})
