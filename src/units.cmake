# The library's layers and units: each unit's sources, built once as an
# object library quindel_unit_<name> (quindel_add_units below). The library
# is all of them; a test links the units it tests and brings its own
# stand-ins for the rest. A source file is named here and nowhere else, so
# moving one touches this list alone. Included by src/CMakeLists.txt (through
# cmake/QuindelHelpers.cmake) and by the Windows build (windows/CMakeLists.txt).
#
# The layers, top to bottom. A layer's units see the headers of their own
# layer and of the layers below it, and nothing else of src/: each layer has
# an include tree of its own in the build folder (<build>/quindel-include/
# layer-<name>/<name>, a link to src/<name>) and an interface target
# quindel_layer_<name> that adds that tree to the layer below it. A unit
# links its layer's target; so "capture/soundcard.h" does not resolve in a
# pipeline unit. scripts/check-layers.py checks what the compiler included
# and which unit's undefined symbols a unit above it defines.
#  control  control/     the exports of the lifecycle and the stops, the
#                        worker, the settings
#  capture  capture/     soundcard, header_ring, driver
#  pipeline pipeline/    framer (with the adjustment lock), delivery,
#                        mute_frame, drift, monitor, encoder_binding
#  base     base/        host_files, log, dump, memory
#  state    state/       state
#  extern   extern/      the outside libraries' operations (headers only)
#  platform platform/    platform.h and the audio format (headers; the
#                        implementations are built by src/platform)
# Every layer sees include/ (the public API) too. The one call that goes up
# is the error stop (base/capture_stop.h, defined by the control).
set(QUINDEL_LAYERS control capture pipeline base state extern platform)
set(QUINDEL_LAYER_control control)
set(QUINDEL_LAYER_capture soundcard header_ring driver)
set(QUINDEL_LAYER_pipeline framer delivery mute_frame drift monitor encoder_binding)
set(QUINDEL_LAYER_base host_files log dump memory)
set(QUINDEL_LAYER_state state)
set(QUINDEL_LAYER_extern)
set(QUINDEL_LAYER_platform)
set(QUINDEL_UPWARD_CALLS "RequestErrorStop()")

# The whole tree's layers, top to bottom, as the layering check reads them
# (quindel_write_layers): the library's layers above, and around them the
# hosts (the tests and benchmarks see anything), the tools and the example
# host (src/ only through quindel_host_interface), the companions (src/
# only through quindel_outside_interface) and the public API. For each:
# its rule (free, any: its own layer and those below, or an interface) and
# its folders.
set(QUINDEL_TREE_LAYERS
  hosts tools control capture pipeline base state companions extern platform api)
set(QUINDEL_CHECK_hosts free tests bench windows)
set(QUINDEL_CHECK_tools quindel_host_interface tools examples)
set(QUINDEL_CHECK_companions quindel_outside_interface companions)
set(QUINDEL_CHECK_api any include)
foreach(layer ${QUINDEL_LAYERS})
  set(QUINDEL_CHECK_${layer} any src/${layer})
endforeach()

set(QUINDEL_UNITS)
foreach(layer ${QUINDEL_LAYERS})
  list(APPEND QUINDEL_UNITS ${QUINDEL_LAYER_${layer}})
endforeach()

set(QUINDEL_UNIT_control
  control/lifecycle.cpp control/settings.cpp control/start_capture.cpp
  control/stop_entries.cpp control/worker.cpp)
set(QUINDEL_UNIT_soundcard
  capture/soundcard.cpp capture/wavein_callback.cpp capture/buffer_processing.cpp
  capture/soundcard_start.cpp capture/soundcard_stop.cpp capture/delivery_watch.cpp)
set(QUINDEL_UNIT_header_ring capture/header_ring.cpp)
set(QUINDEL_UNIT_driver
  capture/driver.cpp capture/capture_buffers.cpp capture/buffer_events.cpp
  capture/wait_loop.cpp capture/lost_data.cpp)
set(QUINDEL_UNIT_framer pipeline/framer.cpp pipeline/adjust_lock.cpp)
set(QUINDEL_UNIT_delivery pipeline/delivery.cpp pipeline/speed.cpp)
set(QUINDEL_UNIT_mute_frame pipeline/mute_frame.cpp)
set(QUINDEL_UNIT_drift pipeline/drift.cpp)
set(QUINDEL_UNIT_monitor
  pipeline/monitor.cpp pipeline/monitor_frames.cpp pipeline/monitor_lag.cpp)
set(QUINDEL_UNIT_encoder_binding pipeline/encoder_binding.cpp)
set(QUINDEL_UNIT_host_files base/host_files.cpp)
set(QUINDEL_UNIT_log base/log_file.cpp)
set(QUINDEL_UNIT_dump base/dump_file.cpp)
set(QUINDEL_UNIT_memory base/memory_block.cpp)
set(QUINDEL_UNIT_state state/capture_state.cpp)

# What of src/ the companions and the tools see besides include/: their
# declared interface, as file lists relative to src/.
#  quindel_outside_interface  (companions) the outside libraries'
#                             operations, the platform interface, the
#                             audio format and libasound's table (loaded
#                             on demand);
#  quindel_host_interface     (tools) that, and what a host program that
#                             links the library statically drives: the
#                             simulated platform's controls, the
#                             registry-script reader, the settings key and
#                             the read-only view of the capture's counters
#                             (with the state it reads).
set(QUINDEL_OUTSIDE_HEADERS
  extern/outside_call.h extern/encoder.h extern/mux.h extern/playback.h extern/capture_card.h
  platform/platform.h platform/audio_format.h platform/posix/loaded_library.h
  platform/posix/wavein/alsa_library.h)
set(QUINDEL_HOST_HEADERS ${QUINDEL_OUTSIDE_HEADERS}
  platform/sim/sim_control.h platform/posix/registry_file.h platform/posix/wavein/pulse_library.h
  control/settings.h
  state/capture_counters.h state/capture_state.h)

# quindel_write_layers(FILE): the table above for scripts/check-layers.py:
# "layer NAME RANK RULE FOLDER...", "interface NAME HEADER...", "upward
# SYMBOL".
function(quindel_write_layers file)
  set(text "# The tree's layers, top to bottom (src/units.cmake).\n")
  set(rank 0)
  foreach(layer ${QUINDEL_TREE_LAYERS})
    math(EXPR rank "${rank} + 1")
    list(JOIN QUINDEL_CHECK_${layer} " " rule)
    string(APPEND text "layer ${layer} ${rank} ${rule}\n")
  endforeach()
  list(JOIN QUINDEL_OUTSIDE_HEADERS " " outside)
  list(JOIN QUINDEL_HOST_HEADERS " " host)
  string(APPEND text "interface quindel_outside_interface ${outside}\n")
  string(APPEND text "interface quindel_host_interface ${host}\n")
  foreach(call ${QUINDEL_UPWARD_CALLS})
    string(APPEND text "upward ${call}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# quindel_include_tree(NAME SRC_DIR ENTRY ...): <build>/quindel-include/NAME,
# holding a link to SRC_DIR/ENTRY at ENTRY for each (a folder or a file), and
# sets QUINDEL_INCLUDE_TREE_<NAME> (in the caller's scope) to its path.
function(quindel_include_tree name src)
  set(tree ${CMAKE_BINARY_DIR}/quindel-include/${name})
  file(REMOVE_RECURSE ${tree})
  foreach(entry ${ARGN})
    get_filename_component(dir ${tree}/${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${src}/${entry} ${tree}/${entry} SYMBOLIC)
  endforeach()
  set(QUINDEL_INCLUDE_TREE_${name} ${tree} PARENT_SCOPE)
endfunction()

# quindel_add_interfaces(SRC_DIR INCLUDE_DIR): the interface targets of the
# declared interface above (once in a build).
function(quindel_add_interfaces src include)
  if(TARGET quindel_outside_interface)
    return()
  endif()
  quindel_include_tree(outside ${src} ${QUINDEL_OUTSIDE_HEADERS})
  quindel_include_tree(host ${src} ${QUINDEL_HOST_HEADERS})
  add_library(quindel_outside_interface INTERFACE)
  target_include_directories(quindel_outside_interface INTERFACE ${include}
                                                                 ${QUINDEL_INCLUDE_TREE_outside})
  add_library(quindel_host_interface INTERFACE)
  target_include_directories(quindel_host_interface INTERFACE ${include} ${QUINDEL_INCLUDE_TREE_host})
endfunction()

# quindel_add_layers(SRC_DIR INCLUDE_DIR): quindel_layer_<name> of every
# layer, bottom first, each linking the one below it (once in a build).
function(quindel_add_layers src include)
  if(TARGET quindel_layer_platform)
    return()
  endif()
  set(below)
  set(layers ${QUINDEL_LAYERS})
  list(REVERSE layers)
  foreach(layer ${layers})
    quindel_include_tree(layer-${layer} ${src} ${layer})
    add_library(quindel_layer_${layer} INTERFACE)
    target_include_directories(quindel_layer_${layer} INTERFACE ${QUINDEL_INCLUDE_TREE_layer-${layer}})
    if(below)
      target_link_libraries(quindel_layer_${layer} INTERFACE ${below})
    else()
      target_include_directories(quindel_layer_${layer} INTERFACE ${include})
    endif()
    set(below quindel_layer_${layer})
  endforeach()
endfunction()

# quindel_add_units(SRC_DIR INCLUDE_DIR [OPTIONS ...]): the layers, and the
# object library quindel_unit_<name> of every unit, compiled with OPTIONS,
# seeing its layer and the layers below; QUINDEL_UNIT_OBJECTS (in the
# caller's scope) lists all their objects, for the libraries made of them.
function(quindel_add_units src include)
  cmake_parse_arguments(ARG "" "" "OPTIONS" ${ARGN})
  quindel_add_layers(${src} ${include})
  quindel_add_interfaces(${src} ${include})
  set(objects)
  foreach(layer ${QUINDEL_LAYERS})
    foreach(unit ${QUINDEL_LAYER_${layer}})
      list(TRANSFORM QUINDEL_UNIT_${unit} PREPEND ${src}/ OUTPUT_VARIABLE sources)
      add_library(quindel_unit_${unit} OBJECT ${sources})
      target_link_libraries(quindel_unit_${unit} PUBLIC quindel_layer_${layer})
      target_compile_options(quindel_unit_${unit} PRIVATE ${ARG_OPTIONS})
      list(APPEND objects $<TARGET_OBJECTS:quindel_unit_${unit}>)
    endforeach()
  endforeach()
  set(QUINDEL_UNIT_OBJECTS ${objects} PARENT_SCOPE)
endfunction()
