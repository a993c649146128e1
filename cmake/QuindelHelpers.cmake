# Helpers shared by the CMake files of the tree.

# quindel_companion(NAME SOURCES ... [LIBS ...])
# An outside library of our own: NAME (shared, linked to the POSIX
# platform library) and NAME_static (for test executables, which bring
# their own platform: the POSIX one or the simulated one). Its sources see
# include/, the companions' declared interface (quindel_outside_interface,
# src/units.cmake) and their own folder, not src/.
function(quindel_companion name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name}_objs OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_objs PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_objs PUBLIC quindel_outside_interface)
  target_compile_options(${name}_objs PRIVATE -fvisibility=hidden)
  target_link_libraries(${name}_objs PUBLIC ${ARG_LIBS})
  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_objs>)
  target_link_libraries(${name} PUBLIC quindel_platform ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  add_library(${name}_static STATIC $<TARGET_OBJECTS:${name}_objs>)
  target_link_libraries(${name}_static PUBLIC ${ARG_LIBS})
  target_include_directories(${name}_static PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# quindel_gtest(NAME [SERIAL] SOURCES ... LIBS ...)
# One GoogleTest executable, its tests registered with ctest under their
# GoogleTest names (a parameterised suite names its cases with a name
# generator, tests/support/case_name.h), without the printed parameter.
# SERIAL: its tests run alone (timing on the wall clock, which the other
# tests' load would disturb).
function(quindel_gtest name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE
    ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(serial)
  if(ARG_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300 ${serial})
endfunction()

# The library's layers and units, and the declared interface of the
# companions and the tools (src/units.cmake): the include trees and the
# interface targets exist before any folder's targets are defined.
include(${PROJECT_SOURCE_DIR}/src/units.cmake)
quindel_add_layers(${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
quindel_add_interfaces(${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/include)
