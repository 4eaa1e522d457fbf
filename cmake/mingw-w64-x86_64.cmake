# Cross-compiles for 64-bit Windows with Debian's mingw-w64 compiler, posix
# thread model (std::thread and std::mutex need it). Programs link statically,
# so a built .exe runs on Windows and under Wine without any mingw DLL.
#
# Libraries that Debian does not ship for mingw (liblzma, GoogleTest) are
# looked up in the prefix that scripts/deps-win builds; to use another one,
# pass -DNORVANE_DEPS_WIN_PREFIX=DIR or set the environment variable of that name.
#
# Where Wine is installed, it is the emulator: ctest runs the Windows tests
# under it and build steps that run a freshly built tool run it under it.
# Set WINEPREFIX (scripts/test-windows does) to keep Wine's state out of $HOME.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_norvane_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_norvane_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_norvane_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_norvane_triplet}-windres)

if(NOT DEFINED NORVANE_DEPS_WIN_PREFIX)
  if(DEFINED ENV{NORVANE_DEPS_WIN_PREFIX})
    set(NORVANE_DEPS_WIN_PREFIX "$ENV{NORVANE_DEPS_WIN_PREFIX}")
  else()
    get_filename_component(NORVANE_DEPS_WIN_PREFIX "${CMAKE_CURRENT_LIST_DIR}/../.deps-win/prefix" ABSOLUTE)
  endif()
endif()
set(NORVANE_DEPS_WIN_PREFIX "${NORVANE_DEPS_WIN_PREFIX}" CACHE PATH "Prefix holding the mingw builds of liblzma and GoogleTest")
# The compiler checks read this file again in projects of their own, which see
# neither the cache nor -D values; without the prefix they would point
# pkg-config (an environment setting, shared with this project) at the default.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NORVANE_DEPS_WIN_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_norvane_triplet} "${NORVANE_DEPS_WIN_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not hand out the host's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${NORVANE_DEPS_WIN_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Two builds of one commit give the same programs: no time of the link in the
# PE header (0, or SOURCE_DATE_EPOCH when set), and source paths recorded
# relative to the checkout.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")

# Tests and the build's firmware check run under Wine, started the way the
# scripts start it (scripts/wine-bin/wine: the address-space layout fixed).
find_program(NORVANE_WINE wine)
if(NORVANE_WINE)
  get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-bin/wine" ABSOLUTE)
endif()
