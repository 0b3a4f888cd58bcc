# Cross-compiles Kolvar for 64-bit Windows with Debian's mingw-w64 GCC (the
# posix threads variant, which std::thread needs), and runs what it builds
# under Wine:
#   cmake -S . -B build-win --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kolvar_mingw_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${kolvar_mingw_triple}-gcc-posix REQUIRED)
find_program(CMAKE_CXX_COMPILER ${kolvar_mingw_triple}-g++-posix REQUIRED)
find_program(CMAKE_RC_COMPILER ${kolvar_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kolvar_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's wine64 loader; ctest and gtest discovery run the programs with it.
find_program(KOLVAR_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(KOLVAR_WINESERVER wineserver64 wineserver
             PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(KOLVAR_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KOLVAR_WINE64})
endif()
