# Cross-builds the Windows programs (32-bit x86) on Linux with mingw-w64, posix-threads
# flavour (std::thread and std::mutex come from winpthread). The 32-bit build is the
# one users get: it runs on 32-bit and 64-bit Windows, XP SP3 to 11.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake ...   (or the windows-x86 presets)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)

# The instruction set of a Pentium Pro: no SSE, so the programs run on every processor
# Windows XP runs on, and code kept for SSE2 (__SSE2__) is not compiled in. The
# toolchain's own runtime (libstdc++, libgcc, winpthread) is built for the same baseline.
set(CMAKE_C_FLAGS_INIT "-march=i686")
set(CMAKE_CXX_FLAGS_INIT "-march=i686")

# Libraries, headers and packages come from the target's tree only, never from the
# build machine's /usr; programs (code generators, the emulator) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
