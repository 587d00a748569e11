# Finds an installed libuci and defines the imported target Uci::uci.
#
# Searched first: the prefix given by -DUCI_ROOT=... or the UCI_ROOT
# environment variable, taken as it is also in a cross build; then
# SystemUci_ROOT, what pkg-config reports for a "uci" or "libuci" module,
# CMAKE_PREFIX_PATH and the system paths.  Results: SystemUci_FOUND,
# SystemUci_INCLUDE_DIR, SystemUci_LIBRARY.

set(UCI_ROOT "${UCI_ROOT}" CACHE PATH "Prefix of the libuci to link (include/uci.h, lib/libuci.so)")

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_search_module(PC_SystemUci QUIET uci libuci)
endif()

set(_system_uci_prefixes ${UCI_ROOT} $ENV{UCI_ROOT})
set(_system_uci_lib_suffixes lib lib64 ${CMAKE_INSTALL_LIBDIR} lib/${CMAKE_LIBRARY_ARCHITECTURE})

# A prefix the user names is searched as it is, before anything else: a
# cross build would otherwise look for it inside the target's sysroot.
if(_system_uci_prefixes)
  find_path(SystemUci_INCLUDE_DIR
    NAMES uci.h
    PATHS ${_system_uci_prefixes}
    PATH_SUFFIXES include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(SystemUci_LIBRARY
    NAMES uci
    PATHS ${_system_uci_prefixes}
    PATH_SUFFIXES ${_system_uci_lib_suffixes}
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endif()
# Then pkg-config's answer, CMAKE_PREFIX_PATH, SystemUci_ROOT and the
# system paths; nothing is searched again once found.
find_path(SystemUci_INCLUDE_DIR
  NAMES uci.h
  HINTS ${PC_SystemUci_INCLUDE_DIRS}
  PATH_SUFFIXES include)
find_library(SystemUci_LIBRARY
  NAMES uci
  HINTS ${PC_SystemUci_LIBRARY_DIRS}
  PATH_SUFFIXES ${_system_uci_lib_suffixes})
unset(_system_uci_prefixes)
unset(_system_uci_lib_suffixes)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SystemUci
  REQUIRED_VARS SystemUci_LIBRARY SystemUci_INCLUDE_DIR)
mark_as_advanced(SystemUci_INCLUDE_DIR SystemUci_LIBRARY)

if(SystemUci_FOUND AND NOT TARGET Uci::uci)
  add_library(Uci::uci UNKNOWN IMPORTED)
  set_target_properties(Uci::uci PROPERTIES
    IMPORTED_LOCATION "${SystemUci_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SystemUci_INCLUDE_DIR}")
endif()
