# make run: install what is missing, build, start the window with a simulated device.
# make test: install what is missing, build, run the whole test suite.

BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)

PACKAGES := cmake make g++ pkg-config \
	qtbase5-dev libqt5serialport5-dev libqcustomplot-dev \
	libprotobuf-dev protobuf-compiler \
	libgtest-dev libbenchmark-dev \
	can-utils xvfb xauth

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all deps configure build run test clean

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

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
