# The two set-up commands are `make run` and `make test`; everything else is for developers.
BUILD      ?= build
BUILD_SAN  ?= build-sanitize
BUILD_FUZZ ?= build-fuzz
BUILD_WIN  ?= build-windows
JOBS       ?= $(shell nproc)

BUILD_PKGS  = cmake ninja-build g++ make libgtest-dev qt6-base-dev qt6-translations-l10n fonts-ipafont-gothic
WINDOW_PKGS = xvfb xauth xdotool
SAN_PKGS    = clang libclang-rt-14-dev
BENCH_PKGS  = libxml2-utils libpugixml-dev
# The strict reading's fuzz target compares it with the system's libexpat.
FUZZ_PKGS   = libexpat1-dev pkg-config
WIN_PKGS    = g++-mingw-w64-x86-64-posix wine64 wine googletest locales xvfb fonts-ipafont-gothic python3

.PHONY: all deps build run test test-sanitize test-windows screenshot-windows dist-windows fuzz fuzz-smoke bench bench-windows screenshot format clean

all: build

deps:
	@scripts/install-deps.sh $(BUILD_PKGS)

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Re-indents a scratch copy of the bundled sample (or FILE=path [INDENT=tab|N]) and shows it.
run: build
	@scripts/run.sh "$(BUILD)" "$(FILE)" "$(INDENT)"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize:
	@scripts/install-deps.sh $(BUILD_PKGS) $(SAN_PKGS)
	cmake -S . -B $(BUILD_SAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
	    -DNIVLO_SANITIZE=ON -DNIVLO_BUILD_WINDOW=OFF -DNIVLO_WERROR=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)
	cd $(BUILD_SAN) && ctest --output-on-failure -j $(JOBS)

# The Windows build: mingw-w64, everything linked statically, tests run under Wine.
$(BUILD_WIN)/build.ninja:
	@scripts/install-deps.sh $(BUILD_PKGS) $(WIN_PKGS)
	cmake -S . -B $(BUILD_WIN) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DNIVLO_BUILD_WINDOW=OFF \
	    -DNIVLO_GTEST_SOURCE=/usr/src/googletest -Dgtest_disable_pthreads=ON \
	    -DNIVLO_LINUX_CLI=$(abspath $(BUILD))/bin/nivlo-cli

# Its tests under Wine, in both locales; its command-line tool is compared with the Linux build's.
test-windows: build $(BUILD_WIN)/build.ninja
	@scripts/install-deps.sh $(WIN_PKGS)
	@scripts/test-windows.sh "$(BUILD_WIN)" $(JOBS)

# nivlo.exe, nivlo-cli.exe and the read-me in dist/nivlo-VERSION-win64.zip.
dist-windows: $(BUILD_WIN)/build.ninja
	@scripts/install-deps.sh zip
	@scripts/dist-windows.sh "$(BUILD_WIN)"

# The Win32 window under Wine in a Japanese locale on a virtual screen, saved to
# docs/window-windows.png, with the error box for a broken file to docs/window-error-windows.png, and
# after a batch over a folder to docs/window-batch-windows.png.
screenshot-windows: build $(BUILD_WIN)/build.ninja
	@scripts/install-deps.sh $(WINDOW_PKGS) $(WIN_PKGS)
	@scripts/screenshot-windows.sh "$(BUILD_WIN)" "$(BUILD)"

$(BUILD_FUZZ)/build.ninja:
	@scripts/install-deps.sh $(BUILD_PKGS) $(SAN_PKGS) $(FUZZ_PKGS)
	cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    -DNIVLO_BUILD_FUZZERS=ON -DNIVLO_SANITIZE=ON -DNIVLO_BUILD_WINDOW=OFF -DBUILD_TESTING=OFF

# Each fuzz target for FUZZ_SECONDS (60 by default), after replaying every saved regression input.
FUZZ_SECONDS ?= 60
fuzz: $(BUILD_FUZZ)/build.ninja
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@fuzz/run.sh "$(BUILD_FUZZ)" "$(FUZZ_SECONDS)"

# CI's short run: a fixed number of inputs from a fixed seed, so that it finds the same on any machine.
fuzz-smoke:
	$(MAKE) fuzz FUZZ_SECONDS=240 FUZZ_RUNS=100000

bench: build
	@scripts/install-deps.sh $(BENCH_PKGS)
	@bench/run.sh "$(BUILD)"

# The Windows build's nivlo-cli.exe under Wine against the Linux build's, on generated documents:
# Wine/Linux ratios of wall and CPU time by shape and way of running (ROUNDS, 5 by default; see
# the script for SIZE, SHAPES and WAYS).
ROUNDS ?= 5
bench-windows: build $(BUILD_WIN)/build.ninja
	@scripts/install-deps.sh $(WIN_PKGS)
	cmake --build $(BUILD_WIN) -j $(JOBS) --target nivlo-cli
	@bench/wine-vs-linux.sh "$(BUILD)" "$(BUILD_WIN)" $(ROUNDS)

# The Qt window under Xvfb, saved to docs/window.png, with the error box for a broken file to
# docs/window-error.png, and after a batch over a folder to docs/window-batch.png.
screenshot: build
	@scripts/install-deps.sh $(WINDOW_PKGS)
	@scripts/screenshot.sh "$(BUILD)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) $(BUILD_WIN) dist
