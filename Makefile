# A thin layer over CMake. `make test` and `make demo` do all the set-up on a
# fresh Debian machine (as root they install the missing packages).
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
PYTHON ?= /usr/bin/python3
CTEST_FLAGS ?=

.PHONY: all deps build build-clang test test-asan test-tsan demo bench bench-av bench-realtime quality windows test-windows package package-test clean

all: build

deps:
	@scripts/install-deps.sh

# The project's own builds treat warnings as errors; a plain CMake build
# (and make demo) only shows them.
build: deps
	cmake -S . -B $(BUILD) -DQUINDEL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) $(CTEST_FLAGS)

# The same tests with the address and undefined-behaviour sanitizers,
# without the simulated A/V hours (label avhour: minutes under them).
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQUINDEL_SANITIZE=address,undefined -DQUINDEL_BUILD_BENCH=OFF" CTEST_FLAGS="-LE avhour"

# The same tests with the thread sanitizer.
test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DQUINDEL_SANITIZE=thread -DQUINDEL_BUILD_BENCH=OFF" CTEST_FLAGS="-LE avhour"

# The demo needs the library, its companions and the command alone: the
# tests and the benchmarks are configured but not built.
demo: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target quindel-capture
	scripts/demo.sh $(BUILD)

bench: build
	scripts/bench.sh $(BUILD)

# What a sound server's start-up stall costs the wave input: CPU and poll
# calls of 2-second captures through ALSA's pulse plugin, the native source
# and the tone device.
.PHONY: bench-stall
bench-stall: build
	scripts/bench-stall.sh $(BUILD)

# Recording with video: the command against ffmpeg doing the same job in
# each container (bench/av/bench_av_command.py), then a simulated hour
# with the CPU of the video encoder, the multiplexer, the picture and the
# library apart.
bench-av: build
	$(PYTHON) bench/av/bench_av_command.py $(BUILD)
	$(BUILD)/bin/bench_av_hour --benchmark_counters_tabular=true

# Real-time captures as a user runs the command (audio only, monitor on,
# capture card) beside libtwolame alone, ffmpeg -re and arecord | twolame,
# and a simulated hour beside the twolame command: three rounds.
bench-realtime: build
	scripts/bench-realtime.sh $(BUILD)

# The encoder's quality benchmark: twolame's psychoacoustic models, the
# twolame command and ffmpeg's mp2 encoder on the same test signals and bit
# rates, decoded with ffmpeg and judged by perceptual and waveform measures,
# with their CPU side by side (bench/quality; a minute or two).
quality: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target quality_encode
	$(PYTHON) bench/quality/quality.py --build $(BUILD)

# The libFuzzer targets (settings reader, framer, header ring, silent-frame
# loader), built with clang and the address and undefined-behaviour
# sanitizers in build-fuzz, each run for FUZZ_SECONDS. A finding fails the
# run; keep it as a test case in tests/fuzz_regressions/NAME/.
FUZZ_SECONDS ?= 120
fuzz: deps
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DQUINDEL_FUZZ=ON -DQUINDEL_SANITIZE=address,undefined -DQUINDEL_BUILD_BENCH=OFF
	cmake --build build-fuzz -j$(JOBS) --target quindel_fuzzers
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

# A short run of each fuzz target, for CI.
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=15

# A virtual week of sound-card capture on the simulated platform.
SOAK_HOURS ?= 168
soak: build
	QUINDEL_SOAK_HOURS=$(SOAK_HOURS) $(BUILD)/bin/soak_test

# The 32-bit Windows DLLs, cross-built with MinGW-w64 (build-windows/bin).
windows:
	@scripts/install-deps.sh scripts/packages-windows.txt
	JOBS=$(JOBS) scripts/build-twolame-mingw.sh build-windows/twolame
	cmake -S windows -B build-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake -DQUINDEL_WERROR=ON
	cmake --build build-windows -j$(JOBS)

# The Windows tests, cross-built and run under Wine with a PulseAudio
# daemon as the sound card (windows/tests; Wine's prefix in build-windows/wine).
test-windows: windows
	cmake --build build-windows -j$(JOBS) --target windows_tests
	ctest --test-dir build-windows --output-on-failure -j$(JOBS)

# Every target built with Clang in Release, warnings as errors: a gap
# between the compilers shows the day it appears.
build-clang: deps
	cmake -S . -B build-clang -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Release -DQUINDEL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build-clang -j$(JOBS)

# The Debian packages (libquindel0, libquindel-dev, quindel-capture) with
# CPack, from a Release build for the prefix /usr, stripped, into
# build-package/packages; `make package-test` installs them on this machine,
# uses them and removes them again (root).
package: deps
	cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DQUINDEL_BUILD_TESTS=OFF -DQUINDEL_BUILD_BENCH=OFF -DQUINDEL_WERROR=ON $(CMAKE_FLAGS)
	cmake --build build-package -j$(JOBS)
	rm -rf build-package/packages
	cd build-package && cpack -G DEB

package-test: package
	scripts/package-test.sh build-package/packages

clean:
	rm -rf build build-asan build-tsan build-windows build-fuzz build-clang build-package
