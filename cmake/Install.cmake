# Installation: include/rova.h, librova with its soname links, the bundled
# engine (libuci.so, uci.h, uci_config.h) when it is built, a pkg-config
# file rova.pc and a CMake package giving the imported target rova::rova.
# Components: "rova" (librova and its files) and "engine" (the bundled
# engine alone, which a system-libuci build can be pointed at).
#
# The build tree holds the same two for programs built against it before
# installing: rova-uninstalled.pc, which pkg-config prefers to rova.pc, and
# rovaConfig.cmake with the targets exported from the build tree.  The
# files made for installing wait in install-files/.
include(CMakePackageConfigHelpers)

set(ROVA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/rova)

install(TARGETS rova EXPORT rovaTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT rova NAMELINK_COMPONENT rova
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/rova.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT rova)

# How a program links the libuci that librova was built against; upstream
# libuci ships no pkg-config file, so rova.pc carries the flags itself.
if(ROVA_UCI STREQUAL "bundled")
  install(TARGETS uci EXPORT rovaTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT engine NAMELINK_COMPONENT engine)
  install(FILES ${PROJECT_SOURCE_DIR}/uci/include/uci.h ${PROJECT_SOURCE_DIR}/uci/include/uci_config.h
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT engine)
  set(ROVA_PC_UCI_CFLAGS "")
  set(ROVA_PC_UCI_LIBS "-luci")
  set(ROVA_PC_UCI_BUILD_CFLAGS " -I${PROJECT_SOURCE_DIR}/uci/include")
  set(ROVA_PC_UCI_BUILD_LIBS "-L$<TARGET_FILE_DIR:uci> -luci")
  set(ROVA_CONFIG_UCI_LIBRARY "")
  set(ROVA_CONFIG_UCI_INCLUDE_DIRS "")
else()
  get_target_property(ROVA_CONFIG_UCI_LIBRARY Uci::uci IMPORTED_LOCATION)
  get_target_property(ROVA_CONFIG_UCI_INCLUDE_DIRS Uci::uci INTERFACE_INCLUDE_DIRECTORIES)
  cmake_path(GET ROVA_CONFIG_UCI_LIBRARY PARENT_PATH uci_libdir)
  set(ROVA_PC_UCI_LIBS "-L${uci_libdir} -luci")
  list(TRANSFORM ROVA_CONFIG_UCI_INCLUDE_DIRS PREPEND " -I" OUTPUT_VARIABLE ROVA_PC_UCI_CFLAGS)
  list(JOIN ROVA_PC_UCI_CFLAGS "" ROVA_PC_UCI_CFLAGS)
  set(ROVA_PC_UCI_BUILD_CFLAGS "${ROVA_PC_UCI_CFLAGS}")
  set(ROVA_PC_UCI_BUILD_LIBS "${ROVA_PC_UCI_LIBS}")
endif()
set(rova_install_files ${PROJECT_BINARY_DIR}/install-files)

# rova.pc finds its prefix from its own location, so the tree can be
# installed with --prefix or DESTDIR and moved.
file(RELATIVE_PATH ROVA_PC_PREFIX_FROM_PCFILEDIR
  /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ROVA_PC_PREFIX_FROM_PCFILEDIR "${ROVA_PC_PREFIX_FROM_PCFILEDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/rova.pc.in ${rova_install_files}/rova.pc @ONLY)
install(FILES ${rova_install_files}/rova.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT rova)
configure_file(${CMAKE_CURRENT_LIST_DIR}/rova-uninstalled.pc.in
  ${PROJECT_BINARY_DIR}/CMakeFiles/rova-uninstalled.pc.in @ONLY)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/rova-uninstalled.pc
  INPUT ${PROJECT_BINARY_DIR}/CMakeFiles/rova-uninstalled.pc.in)

install(EXPORT rovaTargets NAMESPACE rova:: DESTINATION ${ROVA_INSTALL_CMAKEDIR} COMPONENT rova)
export(EXPORT rovaTargets NAMESPACE rova:: FILE ${PROJECT_BINARY_DIR}/rovaTargets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rovaConfig.cmake.in
  ${rova_install_files}/rovaConfig.cmake
  INSTALL_DESTINATION ${ROVA_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/rovaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/rovaConfig.cmake
  INSTALL_DESTINATION ${PROJECT_BINARY_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rovaConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${rova_install_files}/rovaConfig.cmake ${PROJECT_BINARY_DIR}/rovaConfigVersion.cmake
  DESTINATION ${ROVA_INSTALL_CMAKEDIR} COMPONENT rova)
