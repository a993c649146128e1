# A thin layer over CMake. `make test` and `make demo` do all the set-up on a
# fresh Debian machine (as root they install the missing packages).
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: all deps build test test-asan test-tsan demo bench windows test-windows clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The same tests with the address and undefined-behaviour sanitizers.
test-asan:
	$(MAKE) test BUILD=build-asan CMAKE_FLAGS="-DQUINDEL_SANITIZE=address,undefined -DQUINDEL_BUILD_BENCH=OFF"

# The same tests with the thread sanitizer.
test-tsan:
	$(MAKE) test BUILD=build-tsan CMAKE_FLAGS="-DQUINDEL_SANITIZE=thread -DQUINDEL_BUILD_BENCH=OFF"

demo: build
	scripts/demo.sh $(BUILD)

bench: build
	scripts/bench.sh $(BUILD)

# The 32-bit Windows DLLs, cross-built with MinGW-w64 (build-windows/bin).
windows:
	@scripts/install-deps.sh scripts/packages-windows.txt
	scripts/build-twolame-mingw.sh build-windows/twolame
	cmake -S windows -B build-windows -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake
	cmake --build build-windows -j$(JOBS)

# The Windows tests, cross-built and run under Wine with a PulseAudio
# daemon as the sound card (windows/tests; Wine's prefix in build-windows/wine).
test-windows: windows
	cmake --build build-windows -j$(JOBS) --target windows_tests
	ctest --test-dir build-windows --output-on-failure -j$(JOBS)

clean:
	rm -rf build build-asan build-tsan build-windows
