# Installing Quindel: `cmake --install BUILD --prefix P` puts into P, in
# three components (the three Debian packages of cmake/QuindelPackage.cmake):
#
# runtime (libquindel0)
#   lib/       libquindel.so.0 (versioned, with its soname), the platform
#              library (a Linux host's event API) and the companion
#              libraries (encoder, multiplexer, playback, capture card),
#              each finding the others beside itself ($ORIGIN), and the
#              container module the multiplexer loads on demand;
#   lib/quindel/  the silent-frame files, which the library reads from the
#              host's directory and else from here;
# dev (libquindel-dev)
#   lib/       the unversioned links (libquindel.so, ...);
#   include/   quindel.h, quindel_platform.h (src/platform/platform.h),
#              quindel_mux.h (naming a multiplexer stream's output);
#   lib/pkgconfig/  quindel.pc (the library and the platform) and
#              quindel-mux.pc (with the multiplexer library);
#   lib/cmake/Quindel/  find_package(Quindel): the exported targets
#              Quindel::quindel (with the platform), Quindel::platform,
#              Quindel::mux, Quindel::encoder, Quindel::playback,
#              Quindel::capture_card;
#   share/doc/quindel/examples/  minimal_host.c and a CMakeLists.txt
#              that builds it against the installed package;
# command (quindel-capture)
#   lib/quindel/  the host program and its simulation build, beside the
#              silent frames, linked from bin/quindel-capture, with its
#              PNG-report and camera modules;
#   share/man/man1/quindel-capture.1.gz, the bash completion
#   (share/bash-completion/completions/quindel-capture) and the README
#   (share/doc/quindel/).
# The package files locate the prefix from where they are, so an installed
# tree may be moved.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUINDEL_COMPANION_LIBS quindel_encoder quindel_mux quindel_playback quindel_capture_card)
set(QUINDEL_INSTALLED_LIBS quindel quindel_platform ${QUINDEL_COMPANION_LIBS})
set_target_properties(quindel_platform ${QUINDEL_COMPANION_LIBS} PROPERTIES
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
set_target_properties(${QUINDEL_INSTALLED_LIBS} PROPERTIES INSTALL_RPATH "$ORIGIN")

# The exported names: Quindel::quindel, Quindel::platform, Quindel::mux...
foreach(lib ${QUINDEL_INSTALLED_LIBS})
  string(REGEX REPLACE "^quindel_" "" name ${lib})
  set_target_properties(${lib} PROPERTIES EXPORT_NAME ${name})
endforeach()
# A host of the library calls the platform's events; a host of the
# multiplexer names the library's records.
target_link_libraries(quindel INTERFACE quindel_platform)
target_link_libraries(quindel_mux INTERFACE quindel)

# quindel_installed_interface(TARGET)
# What an installed target tells its users: the installed include folder in
# place of the tree's folders, and only the Quindel libraries it links (the
# outside libraries a shared library links stay its own business).
function(quindel_installed_interface target)
  get_target_property(dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(interface)
  foreach(dir IN LISTS dirs)
    if(dir MATCHES "^\\$<" OR NOT dir)
      list(APPEND interface "${dir}")
    else()
      list(APPEND interface "$<BUILD_INTERFACE:${dir}>")
    endif()
  endforeach()
  list(APPEND interface "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>")
  set_property(TARGET ${target} PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${interface}")
  get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  set(interface)
  foreach(lib IN LISTS libs)
    if(lib IN_LIST QUINDEL_INSTALLED_LIBS OR lib MATCHES "^\\$<" OR NOT lib)
      list(APPEND interface "${lib}")
    else()
      list(APPEND interface "$<BUILD_INTERFACE:${lib}>")
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "${interface}")
endfunction()
foreach(lib ${QUINDEL_INSTALLED_LIBS})
  quindel_installed_interface(${lib})
endforeach()

install(TARGETS ${QUINDEL_INSTALLED_LIBS} EXPORT QuindelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
# The container writer, which the multiplexer loads when a container is named.
install(TARGETS quindel_mux_container LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  COMPONENT runtime)

# The silent-frame files, as tools/mutegen makes them.
set(QUINDEL_HOST_DIR ${CMAKE_INSTALL_LIBDIR}/quindel)
set(QUINDEL_MUTE_FILES)
foreach(rate 032 048 056 064 080 096 112 128 160 192 224 256 320 384)
  list(APPEND QUINDEL_MUTE_FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/mute${rate}.mp2)
endforeach()
install(FILES ${QUINDEL_MUTE_FILES} DESTINATION ${QUINDEL_HOST_DIR} COMPONENT runtime)

# The headers, under their installed names; also in the build tree, for the
# example host built by the tests.
set(QUINDEL_PUBLIC_INCLUDE ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/src/platform/platform.h
  ${QUINDEL_PUBLIC_INCLUDE}/quindel_platform.h COPYONLY)
install(FILES
  ${PROJECT_SOURCE_DIR}/include/quindel.h
  ${QUINDEL_PUBLIC_INCLUDE}/quindel_platform.h
  ${PROJECT_SOURCE_DIR}/companions/mux/quindel_mux.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
set(QUINDEL_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/doc/quindel/examples)
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c
  ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
  DESTINATION ${QUINDEL_EXAMPLES_DIR} COMPONENT dev)

# pkg-config: the prefix relative to the .pc file.
set(QUINDEL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH QUINDEL_PC_TO_PREFIX /${QUINDEL_PKGCONFIG_DIR} /)
foreach(pc quindel quindel-mux)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc
    @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc DESTINATION ${QUINDEL_PKGCONFIG_DIR}
    COMPONENT dev)
endforeach()

# The CMake package: the exported targets and a config that loads them.
set(QUINDEL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quindel)
install(EXPORT QuindelTargets NAMESPACE Quindel:: DESTINATION ${QUINDEL_CMAKE_DIR}
  COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuindelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/QuindelConfig.cmake INSTALL_DESTINATION ${QUINDEL_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/QuindelConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/QuindelConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/QuindelConfigVersion.cmake DESTINATION ${QUINDEL_CMAKE_DIR}
  COMPONENT dev)

# The command: both executables beside the silent frames (the library reads
# those from the host executable's directory), and bin/quindel-capture as a
# link to it (the link resolves to that directory); its manual page, its
# completion and the README.
set_target_properties(quindel-capture PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(TARGETS quindel-capture quindel-capture-sim RUNTIME DESTINATION ${QUINDEL_HOST_DIR}
  COMPONENT command)
# Its PNG report and its camera, loaded beside it when a run uses them.
install(TARGETS quindel_capture_png quindel_capture_camera LIBRARY DESTINATION ${QUINDEL_HOST_DIR}
  COMPONENT command)
file(RELATIVE_PATH QUINDEL_HOST_LINK /${CMAKE_INSTALL_BINDIR} /${QUINDEL_HOST_DIR}/quindel-capture)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK \"${QUINDEL_HOST_LINK}\" \"\${bin}/quindel-capture\" SYMBOLIC)
  message(STATUS \"Installing: \${bin}/quindel-capture -> ${QUINDEL_HOST_LINK}\")"
  COMPONENT command)
# The manual page and the completion are made at build time from the
# command's option table (tools/quindel-capture/docs).
install(FILES ${PROJECT_BINARY_DIR}/share/man/man1/quindel-capture.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT command)
install(FILES ${PROJECT_BINARY_DIR}/share/bash-completion/completions/quindel-capture DESTINATION
  ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT command)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION
  ${CMAKE_INSTALL_DATADIR}/doc/quindel COMPONENT command)

include(${CMAKE_CURRENT_LIST_DIR}/QuindelPackage.cmake)
