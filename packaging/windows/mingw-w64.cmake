# Cross toolchain for 64-bit Windows: Debian's mingw-w64 with POSIX threads (std::thread and
# friends), against the Qt and libraries of NEMLOR_WINDOWS_SDK (scripts/build-windows sets it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DEFINED NEMLOR_WINDOWS_SDK)
  set(NEMLOR_WINDOWS_SDK $ENV{NEMLOR_WINDOWS_SDK})
endif()
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${NEMLOR_WINDOWS_SDK}/deps
  ${NEMLOR_WINDOWS_SDK}/qt6-mingw)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# pkg-config sees the cross-built libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} ${NEMLOR_WINDOWS_SDK}/deps/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
