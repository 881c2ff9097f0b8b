# Cross build for 32-bit Windows with Debian's MinGW-w64 (posix threads model,
# so std::thread and std::mutex are available). The simulator is a 32-bit
# program: this is the build its users install.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CIRCUITCAST_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
