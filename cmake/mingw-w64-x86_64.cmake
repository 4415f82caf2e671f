# Cross build for 64-bit Windows with Debian's MinGW-w64 compiler
# (g++-mingw-w64-x86-64-posix). Programs are linked statically, so that
# porlanx.exe needs no DLL beyond Windows' own; the tests run under wine64.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(porlanx_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${porlanx_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${porlanx_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${porlanx_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${porlanx_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Wine runs the test programs, quietly and in a prefix of the build folder's
# own (PORLANX_WINEPREFIX; scripts/windows.sh starts it once before the tests).
find_program(PORLANX_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_DEFAULT_PATH)
find_program(PORLANX_WINE64 NAMES wine64 wine)
if(PORLANX_WINE64)
  if(NOT PORLANX_WINEPREFIX)
    set(PORLANX_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEDEBUG=-all WINEPREFIX=${PORLANX_WINEPREFIX} WINEDLLOVERRIDES=mscoree,mshtml=
      ${PORLANX_WINE64})
endif()
