# Shared part of the MinGW-w64 toolchain files; the including file sets
# CIRCUITCAST_MINGW_PREFIX to the target triplet.
set(CMAKE_C_COMPILER ${CIRCUITCAST_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CIRCUITCAST_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CIRCUITCAST_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${CIRCUITCAST_MINGW_PREFIX}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${CIRCUITCAST_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The Windows relay and viewer: prefixes of the libraries built for Windows
# outside the repository (tools/windows-deps.sh --print-dirs). Searched like
# the MinGW root; SQLite's and zstd's pkg-config files are the only ones seen.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CIRCUITCAST_WINDOWS_DEPS)
if(CIRCUITCAST_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CIRCUITCAST_WINDOWS_DEPS})
  set(circuitcast_pkg_config_dirs "")
  foreach(prefix ${CIRCUITCAST_WINDOWS_DEPS})
    list(APPEND circuitcast_pkg_config_dirs ${prefix}/lib/pkgconfig)
    # wxWidgets for MSW, once built: found through its own wx-config.
    if(EXISTS ${prefix}/bin/wx-config)
      set(wxWidgets_CONFIG_EXECUTABLE ${prefix}/bin/wx-config)
    endif()
  endforeach()
  string(REPLACE ";" ":" circuitcast_pkg_config_dirs "${circuitcast_pkg_config_dirs}")
  set(ENV{PKG_CONFIG_LIBDIR} "${circuitcast_pkg_config_dirs}")
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# MinGW declares the POSIX re-entrant time functions (gmtime_r, localtime_r)
# only when asked; the recording names its files with them.
# (The toolchain file is read more than once: append once.)
if(NOT CMAKE_CXX_FLAGS_INIT MATCHES "_POSIX_THREAD_SAFE_FUNCTIONS")
  string(APPEND CMAKE_C_FLAGS_INIT " -D_POSIX_THREAD_SAFE_FUNCTIONS")
  string(APPEND CMAKE_CXX_FLAGS_INIT " -D_POSIX_THREAD_SAFE_FUNCTIONS")
endif()
