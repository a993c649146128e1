# wine_env.sh DIR - sourced: the environment every Wine run of the tests
# shares, all of it inside DIR (the build's wine/ folder): the prefix, and
# HOME and XDG_RUNTIME_DIR in scratch folders, where the PulseAudio daemon
# of the tests keeps its socket too (TEST_PULSE_SERVER). Quiet, without
# Mono, Gecko or menu entries; no X server is needed.
wine_dir=${1:?wine folder}
export WINEPREFIX="$wine_dir/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export HOME="$wine_dir/home"
export XDG_RUNTIME_DIR="$wine_dir/run"
export TEST_PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
unset DISPLAY WAYLAND_DISPLAY PULSE_SOURCE PULSE_SINK
