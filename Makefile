# make run: install what is missing, build, start the window with a simulated device.
# make test: install what is missing, then
#   - the Release build of every program and benchmark, a short run of each
#     program and the tests with checks a sanitizer build cannot make
#     (labels smoke, release);
#   - the unit and end-to-end tests under AddressSanitizer and
#     UndefinedBehaviorSanitizer (build-asan);
#   - a short run of every fuzz target (build-fuzz, clang);
#   and at its end how long each step took. Each step also runs alone:
#   make test-release, make test-sanitize, make test-fuzz. The whole
#   suite of a build: cd build && ctest.

BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10
STEP_TIMES ?= $(abspath $(BUILD))/step-times
TIMED := bash $(CURDIR)/.ci/timed $(STEP_TIMES)
# Ninja for new build folders when it is there; a folder keeps the generator
# it was made with.
generator = $$(command -v ninja >/dev/null && [ ! -f $(1)/CMakeCache.txt ] && echo -G Ninja)

PACKAGES := cmake make g++ pkg-config \
	qtbase5-dev libqt5serialport5-dev libqcustomplot-dev \
	libprotobuf-dev protobuf-compiler \
	libgtest-dev libbenchmark-dev \
	can-utils python3-can zlib1g-dev xvfb xauth ninja-build lld \
	clang libclang-rt-14-dev libfuzzer-14-dev

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all deps configure build run test test-release test-sanitize test-fuzz clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
		dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
		echo "Installing:$$missing"; \
		$(SUDO) apt-get update -qq && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) $(call generator,$(BUILD)) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	$(TIMED) "Release build" cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/DataLogger --demo

# The steps one after the other, stopping at the first that fails; then the
# time each step took.
test:
	@rm -f $(STEP_TIMES); \
	status=0; \
	for step in test-release test-sanitize test-fuzz; do \
		$(MAKE) --no-print-directory $$step || { status=1; break; }; \
	done; \
	bash .ci/timed --report $(STEP_TIMES); \
	exit $$status

# Every program and benchmark; of the tests only those the sanitizer build
# cannot stand in for.
test-release: configure
	$(TIMED) "Release build" cmake --build $(BUILD) -j $(JOBS) --target datalogger-release
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen $(TIMED) "Release tests" \
		ctest -L 'smoke|release' --output-on-failure -j $(JOBS)

# Qt keeps a few allocations for the life of the process; fuzz/lsan.supp
# names them so that every other leak fails the run.
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Only what the tests run is built here: the tests and the programs they start.
test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) $(call generator,$(ASAN_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DDATALOGGER_SANITIZE=ON -DDATALOGGER_BENCHMARKS=OFF
	$(TIMED) "Sanitizer build" cmake --build $(ASAN_BUILD) -j $(JOBS) --target datalogger-tests
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen $(TIMED) "Sanitizer tests" \
		ctest -L 'unit|e2e' --output-on-failure -j $(JOBS)

test-fuzz: deps
	@if command -v clang++ >/dev/null; then \
		FUZZ_BUILD_JOBS=$(JOBS) $(TIMED) "Fuzz build" bash fuzz/run.sh --build-only --build-dir $(FUZZ_BUILD) && \
		cd $(FUZZ_BUILD) && cmake -DDATALOGGER_FUZZ_SMOKE_SECONDS=$(FUZZ_SECONDS) . >/dev/null && \
		$(TIMED) "Fuzz smoke runs" ctest -L fuzz --output-on-failure -j $(JOBS); \
	else \
		echo "clang++ not found: fuzz targets skipped"; \
	fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
