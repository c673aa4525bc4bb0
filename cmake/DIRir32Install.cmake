# SPDX-FileCopyrightText: the DIRir32 contributors
# SPDX-License-Identifier: MIT
# Install rules: the header, the shared and static libraries, a CMake package
# (find_package(DIRir32) -> DIRir32::DIRir32) and a pkg-config file (dirir32).
# The tool installs itself from tools/dirir. Install components, one per
# Debian package (debian/rules): runtime (the shared library), development
# (everything a host builds against) and tool (dirir, its page, the
# collector's files).
include(CMakePackageConfigHelpers)

set(DIRIR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DIRir32)

install(TARGETS DIRir32 DIRir32_static EXPORT DIRir32Targets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/DIRir32.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

install(EXPORT DIRir32Targets NAMESPACE DIRir32:: DESTINATION ${DIRIR_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DIRir32Config.cmake.in
  ${PROJECT_BINARY_DIR}/DIRir32Config.cmake INSTALL_DESTINATION ${DIRIR_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DIRir32ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DIRir32Config.cmake ${PROJECT_BINARY_DIR}/DIRir32ConfigVersion.cmake
  DESTINATION ${DIRIR_CMAKE_DIR} COMPONENT development)

# The .pc file finds its prefix from its own place, so an install with
# `cmake --install --prefix` (or a moved tree) stays correct.
file(RELATIVE_PATH DIRIR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" DIRIR_PC_TO_PREFIX "${DIRIR_PC_TO_PREFIX}")
file(RELATIVE_PATH DIRIR_PC_LIBDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH DIRIR_PC_INCLUDEDIR ${CMAKE_INSTALL_PREFIX} ${CMAKE_INSTALL_FULL_INCLUDEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/dirir32.pc.in ${PROJECT_BINARY_DIR}/dirir32.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dirir32.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
