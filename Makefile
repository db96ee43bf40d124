# Two commands for a newcomer: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# Many tests wait on sockets and timers, so twice as many run at once as there are cores.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) * 2 )))

.PHONY: all deps configure build run demo test sanitize tsan bench examples clean

all: build

deps:
	@scripts/install-deps

# A build folder is configured once (and again when CMAKE_FLAGS are given); after that Ninja runs
# CMake itself whenever a CMake file changes. Configuring again changes no compile command, so it
# rebuilds nothing.
configure: deps
	@if [ ! -f $(BUILD)/build.ninja ] || [ -n "$(CMAKE_FLAGS)" ]; then \
		cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Each program target builds what it runs and nothing else (the tests are built by `make test`).
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kjharness trak-viewer
	@scripts/run-harness $(BUILD)

# The five scenarios without a window: each one's log and the memo text afterwards.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kjdemo
	@$(BUILD)/bin/kjdemo all

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own;
# -O1 with line tables is what the sanitizers need for usable speed and reports.
SANITIZE_OPT = -O1 -g1 -DNDEBUG
sanitize:
	@$(MAKE) --no-print-directory test BUILD=build-asan \
		CMAKE_FLAGS="-DKJ_SANITIZE=ON '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)' '-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)'"

# The transport, logger, viewer and persistence tests under ThreadSanitizer, in a build folder of their own.
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DKJ_BUILD_APP=OFF \
		"-DCMAKE_C_FLAGS=$(TSAN_FLAGS)" "-DCMAKE_CXX_FLAGS=$(TSAN_FLAGS)" \
		'-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)' '-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(SANITIZE_OPT)' \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target transport_tests log_tests trak_viewer_tests persistence_tests
	@export TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan-suppressions.txt halt_on_error=1 second_deadlock_stack=1"; \
		for t in transport_tests log_tests trak_viewer_tests persistence_tests; do build-tsan/bin/$$t || exit 1; done

# The benchmark programs alone, in a build folder of their own (build-bench/bin/bench_*).
bench: deps
	@cmake -S . -B build-bench -G Ninja -DKJ_BUILD_APP=OFF -DKJ_BUILD_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target benchmarks

# Installs the libraries into a temporary prefix, builds the programs of examples/ against it and
# runs them (the logging one against the viewer as its broker).
examples: configure
	@examples/run-examples $(BUILD)

clean:
	rm -rf build build-asan build-bench build-fuzz build-shared build-tsan
