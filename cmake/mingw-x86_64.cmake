# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads model).
# The simulator is 32-bit; this build exists so the plug-in can be tested as a
# Windows library under wine64, which runs 64-bit programs at native speed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CIRCUITCAST_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
