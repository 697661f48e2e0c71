# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model, which
# the C++ standard library's threads need).
#   -DBELFROST_WINDOWS_PREFIX=<folder> names the prefix where scripts/windows/build installed
#   the Windows builds of wxWidgets, libcurl, libxml2 and GoogleTest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BELFROST_MINGW_HOST x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${BELFROST_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BELFROST_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${BELFROST_MINGW_HOST}-windres)

# try_compile() projects read this file again without the cache: hand the prefix down.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BELFROST_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${BELFROST_MINGW_HOST})
if(BELFROST_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${BELFROST_WINDOWS_PREFIX})
    # The cross build's wx-config answers for the Windows libraries.
    set(wxWidgets_CONFIG_EXECUTABLE ${BELFROST_WINDOWS_PREFIX}/bin/wx-config CACHE FILEPATH "")
    # Static libcurl and libxml2 need their own defines and Windows' system libraries.
    set(CMAKE_PROJECT_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/windows-static-deps.cmake)
    # pkg-config answers for the Windows libraries only, never for the machine's own.
    set(ENV{PKG_CONFIG_LIBDIR} ${BELFROST_WINDOWS_PREFIX}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: no libstdc++, libgcc or winpthread DLLs to ship beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Programs built here run under Wine (for example to list the tests of a test program).
find_program(BELFROST_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(BELFROST_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${BELFROST_WINE})
endif()
