# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run demo test sanitize tsan clean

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

# The transport, logger and viewer tests under ThreadSanitizer, in a build folder of their own.
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DKJ_BUILD_APP=OFF -DKJ_BUILD_BENCH=OFF \
		"-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target transport_tests log_tests trak_viewer_tests
	@export TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1"; \
		for t in transport_tests log_tests trak_viewer_tests; do build-tsan/bin/$$t || exit 1; done

clean:
	rm -rf build build-asan build-fuzz build-tsan
