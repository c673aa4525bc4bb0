# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Cross build of the 32-bit Windows DLL with Debian's mingw-w64 (posix
# threads, so std::thread and std::mutex are there):
#   cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(DIRIR_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${DIRIR_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DIRIR_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DIRIR_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DIRIR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
