# Cross build for 64-bit Windows with Debian's mingw-w64. Every program and library links the GCC
# and C++ runtimes statically, so that the built files need only Windows' own DLLs (and, for the
# module, varnel.dll). Programs run under Wine when the build or ctest has to execute them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QEL_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model: std::thread and std::mutex (GoogleTest needs them) exist only there.
set(CMAKE_C_COMPILER ${QEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${QEL_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${QEL_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static links the GCC, C++ and thread runtimes in, which keeps libgcc_s_seh-1.dll,
# libstdc++-6.dll and libwinpthread-1.dll out of the import tables; Windows' own DLLs and
# import libraries made here stay dynamic.
set(QEL_MINGW_STATIC_RUNTIME "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${QEL_MINGW_STATIC_RUNTIME}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${QEL_MINGW_STATIC_RUNTIME}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${QEL_MINGW_STATIC_RUNTIME}")

# The wrapper runs a program under wine64 with Wine's own messages silenced.
# The Wine prefix of a run without WINEPREFIX lies in the build tree, like everything else the
# build makes.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh
    --default-prefix ${CMAKE_BINARY_DIR}/wineprefix)

# pkg-config must not hand the build machine's Linux libraries to the cross build: only what is
# installed for the Windows target counts.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${QEL_MINGW_TRIPLET}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
