# CMake toolchain for 64-bit Windows, cross-compiled on Debian with MinGW-w64's
# posix thread model (C++ threads and Qt need it).
#
# IMPORTER_WINDOWS_PREFIXES (a CMake list, or the environment variable of that name
# with ';' between folders) names the installed Windows libraries; they are the
# only place libraries and headers are looked for. Programs (moc, pkg-config) come
# from the host. Test programs run under Wine through packaging/windows/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_MC_COMPILER x86_64-w64-mingw32-windmc)
set(CMAKE_AR x86_64-w64-mingw32-ar CACHE FILEPATH "")
set(CMAKE_RANLIB x86_64-w64-mingw32-ranlib CACHE FILEPATH "")

if(NOT DEFINED IMPORTER_WINDOWS_PREFIXES AND DEFINED ENV{IMPORTER_WINDOWS_PREFIXES})
  set(IMPORTER_WINDOWS_PREFIXES "$ENV{IMPORTER_WINDOWS_PREFIXES}")
endif()
# Try-compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IMPORTER_WINDOWS_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${IMPORTER_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the Windows libraries' .pc files, with their static needs.
set(_importer_pc_dirs "")
foreach(_p IN LISTS IMPORTER_WINDOWS_PREFIXES)
  list(APPEND _importer_pc_dirs "${_p}/lib/pkgconfig")
endforeach()
string(REPLACE ";" ":" _importer_pc_dirs "${_importer_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_importer_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# Qt's host tools (moc, rcc, uic) come from Debian's own Qt of the same version.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr)
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake)
endif()

# CTest runs the Windows programs under Wine, in a Wine prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/wine-run;--prefix;${CMAKE_BINARY_DIR}/wine-prefix")
