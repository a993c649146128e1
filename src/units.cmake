# The library's units: each unit's sources, built once as an object library
# quindel_unit_<name> (quindel_add_units below). The library is all of
# them; a test links the units it tests and brings its own stand-ins for
# the rest. A source file is named here and nowhere else, so moving one
# touches this list alone. Included by src/CMakeLists.txt and by the
# Windows build (windows/CMakeLists.txt).
#
# The units by layer, top to bottom (see scripts/check-layers.sh):
#  control  control/     the exports of the lifecycle and the stops, the
#                        worker, the settings
#  capture  soundcard, header_ring, driver
#  pipeline framer (with the adjustment lock), delivery, mute_frame,
#           drift, monitor, encoder_binding
#  base     host_files, log, dump, memory
#  state    state
set(QUINDEL_UNITS
  control soundcard header_ring driver framer delivery mute_frame drift monitor
  encoder_binding host_files log dump memory state)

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

# quindel_add_units(SRC_DIR INCLUDE_DIR [OPTIONS ...]): the object library
# quindel_unit_<name> of every unit, compiled with OPTIONS, its users seeing
# the library's headers; QUINDEL_UNIT_OBJECTS (in the caller's scope) lists
# all their objects, for the libraries made of them.
function(quindel_add_units src include)
  cmake_parse_arguments(ARG "" "" "OPTIONS" ${ARGN})
  set(objects)
  foreach(unit ${QUINDEL_UNITS})
    list(TRANSFORM QUINDEL_UNIT_${unit} PREPEND ${src}/ OUTPUT_VARIABLE sources)
    add_library(quindel_unit_${unit} OBJECT ${sources})
    target_include_directories(quindel_unit_${unit} PUBLIC ${include} ${src})
    target_compile_options(quindel_unit_${unit} PRIVATE ${ARG_OPTIONS})
    list(APPEND objects $<TARGET_OBJECTS:quindel_unit_${unit}>)
  endforeach()
  set(QUINDEL_UNIT_OBJECTS ${objects} PARENT_SCOPE)
endfunction()
