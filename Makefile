# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run demo test sanitize clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-harness $(BUILD)

# The five scenarios without a window: each one's log and the memo text afterwards.
demo: build
	@$(BUILD)/bin/kjdemo all

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own.
sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_FLAGS="-DKJ_SANITIZE=ON -DKJ_BUILD_BENCH=OFF"

clean:
	rm -rf build build-asan build-fuzz
