# Installing Quindel as a C/C++ library: `cmake --install BUILD --prefix P`
# puts into P
#   lib/       libquindel.so (versioned, with its soname), the platform
#              library (a Linux host's event API) and the companion
#              libraries (encoder, multiplexer, playback, capture card),
#              each finding the others beside itself ($ORIGIN);
#   include/   quindel.h, quindel_platform.h (src/platform/platform.h),
#              quindel_mux.h (naming a multiplexer stream's output);
#   lib/pkgconfig/  quindel.pc (the library and the platform) and
#              quindel-mux.pc (with the multiplexer library);
#   lib/cmake/Quindel/  find_package(Quindel): Quindel::quindel (with the
#              platform), Quindel::platform, Quindel::mux;
#   lib/quindel/  the host program and its silent-frame files (see
#              tools/quindel-capture), linked from bin/quindel-capture;
#   share/doc/quindel/examples/  minimal_host.c.
# The package files locate the prefix from where they are, so an installed
# tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUINDEL_COMPANION_LIBS quindel_encoder quindel_mux quindel_playback quindel_capture_card)
set_target_properties(quindel_platform ${QUINDEL_COMPANION_LIBS} PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(quindel quindel_platform ${QUINDEL_COMPANION_LIBS} PROPERTIES
  INSTALL_RPATH "$ORIGIN")
install(TARGETS quindel quindel_platform ${QUINDEL_COMPANION_LIBS}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS quindel_mux_container LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}) # containers, on demand

# The headers, under their installed names; also in the build tree, for the
# example host built by the tests.
set(QUINDEL_PUBLIC_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/platform.h
  ${QUINDEL_PUBLIC_INCLUDE}/quindel_platform.h COPYONLY)
install(FILES
  ${PROJECT_SOURCE_DIR}/include/quindel.h
  ${QUINDEL_PUBLIC_INCLUDE}/quindel_platform.h
  ${PROJECT_SOURCE_DIR}/companions/mux/quindel_mux.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quindel/examples)

# pkg-config: the prefix relative to the .pc file.
set(QUINDEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QUINDEL_PC_TO_PREFIX /${QUINDEL_PKGCONFIG_DIR} /)
foreach(pc quindel quindel-mux)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${QUINDEL_PKGCONFIG_DIR})
endforeach()

# The CMake package: imported targets over the installed files.
set(QUINDEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quindel)
file(RELATIVE_PATH QUINDEL_CONFIG_TO_PREFIX /${QUINDEL_CMAKE_DIR} /)
configure_file(${PROJECT_SOURCE_DIR}/cmake/QuindelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/QuindelConfig.cmake @ONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/QuindelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/QuindelConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/QuindelConfigVersion.cmake DESTINATION ${QUINDEL_CMAKE_DIR})
