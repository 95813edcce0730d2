# make run: install what is missing, build, start the window with a simulated device.
# make test: install what is missing, build, run the whole test suite; then
#   the unit and end-to-end tests again under AddressSanitizer and
#   UndefinedBehaviorSanitizer (build-asan), then a short run of every fuzz
#   target (build-fuzz, clang). Each step also runs alone:
#   make test-release, make test-sanitize, make test-fuzz.

BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 10

PACKAGES := cmake make g++ pkg-config \
	qtbase5-dev libqt5serialport5-dev libqcustomplot-dev \
	libprotobuf-dev protobuf-compiler \
	libgtest-dev libbenchmark-dev \
	can-utils python3-can zlib1g-dev xvfb xauth \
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
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/app/DataLogger --demo

test: test-release test-sanitize test-fuzz

test-release: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Qt keeps a few allocations for the life of the process; fuzz/lsan.supp
# names them so that every other leak fails the run.
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DDATALOGGER_SANITIZE=ON -DDATALOGGER_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen \
		ctest -L 'unit|e2e' --output-on-failure -j $(JOBS)

test-fuzz: deps
	@if command -v clang++ >/dev/null; then \
		FUZZ_BUILD_JOBS=$(JOBS) bash fuzz/run.sh --build-only --build-dir $(FUZZ_BUILD) && \
		cd $(FUZZ_BUILD) && cmake -DDATALOGGER_FUZZ_SMOKE_SECONDS=$(FUZZ_SECONDS) . >/dev/null && \
		ctest -L fuzz --output-on-failure -j $(JOBS); \
	else \
		echo "clang++ not found: fuzz targets skipped"; \
	fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
