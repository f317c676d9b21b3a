# cmake --install BUILD --prefix P: the filter with its SONAME and development link,
# the C header, pkg-config and CMake package files, pnghost with its man page, and the
# stand-in host libraries in a private folder. Everything found at run time is found
# relative to the file that looks (RUNPATH $ORIGIN, pnghost's own path), so the
# prefix can be moved or copied as a whole.
include(CMakePackageConfigHelpers)

# Windows: the DLLs in bin/, where a host's executable is (Windows finds the libraries
# a DLL imports beside the program), the import libraries in lib/.
install(TARGETS pngfilter EXPORT pngfilterTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# In the export set as well, so that a consumer's link finds the filter's own
# dependencies (CMake passes their folder as -rpath-link); nothing links them directly.
install(TARGETS quelmar dostrel EXPORT pngfilterTargets
  LIBRARY DESTINATION ${PNGF_PRIVATE_LIBDIR} COMPONENT runtime
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  ARCHIVE DESTINATION ${PNGF_PRIVATE_LIBDIR} COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/pngfilter/abi.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pngfilter COMPONENT development)
if(TARGET pnghost)
  install(TARGETS pnghost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
  # The man page's header takes the project version and the release year, and its paths
  # the library folder of this configuration (lib, or lib/x86_64-linux-gnu for /usr on
  # a multiarch system).
  string(SUBSTRING "${PNGF_RELEASE_DATE}" 0 4 PNGF_RELEASE_YEAR)
  configure_file(${CMAKE_SOURCE_DIR}/tools/pnghost.1.in ${CMAKE_BINARY_DIR}/pnghost.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pnghost.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)
# docs/host.md, the host writer's guide, lies beside the README that the header names.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/examples/host.c
  ${CMAKE_SOURCE_DIR}/docs/host.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT development)

# pkg-config: paths from the .pc file's own folder, so a moved prefix still answers.
file(RELATIVE_PATH PNGF_PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" PNGF_PC_TO_PREFIX "${PNGF_PC_TO_PREFIX}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/pngfilter.pc.in ${CMAKE_BINARY_DIR}/pngfilter.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pngfilter.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# CMake package: find_package(pngfilter) gives the imported target pngfilter::pngfilter.
set(PNGF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pngfilter)
install(EXPORT pngfilterTargets NAMESPACE pngfilter:: DESTINATION ${PNGF_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/pngfilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/pngfilterConfig.cmake INSTALL_DESTINATION ${PNGF_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/pngfilterConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/pngfilterConfig.cmake ${CMAKE_BINARY_DIR}/pngfilterConfigVersion.cmake
  DESTINATION ${PNGF_CMAKE_DIR} COMPONENT development)
