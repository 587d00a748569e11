# Finds an installed libuci and defines the imported target Uci::uci.
#
# Searched first: the prefix given by -DUCI_ROOT=... (or the UCI_ROOT
# environment variable, or SystemUci_ROOT), then what pkg-config reports
# for a "uci" or "libuci" module, then CMAKE_PREFIX_PATH and the system
# paths.  Results: SystemUci_FOUND, SystemUci_INCLUDE_DIR,
# SystemUci_LIBRARY.

set(UCI_ROOT "${UCI_ROOT}" CACHE PATH "Prefix of the libuci to link (include/uci.h, lib/libuci.so)")

find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_search_module(PC_SystemUci QUIET uci libuci)
endif()

set(_system_uci_hints ${UCI_ROOT} $ENV{UCI_ROOT})

find_path(SystemUci_INCLUDE_DIR
  NAMES uci.h
  HINTS ${_system_uci_hints} ${PC_SystemUci_INCLUDE_DIRS}
  PATH_SUFFIXES include)
find_library(SystemUci_LIBRARY
  NAMES uci
  HINTS ${_system_uci_hints} ${PC_SystemUci_LIBRARY_DIRS}
  PATH_SUFFIXES lib lib64 ${CMAKE_INSTALL_LIBDIR} lib/${CMAKE_LIBRARY_ARCHITECTURE})
unset(_system_uci_hints)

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
