# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Every test's wait on the engine, a page, a server or the program may take this many times its
# limit on a quiet machine: a CI machine of two cores under load passes slowly instead of failing.
ORBITNEST_TEST_TIME_SCALE ?= 3
export ORBITNEST_TEST_TIME_SCALE

.PHONY: all deps configure build run test bench fuzz sanitize clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/app/orbitnest $(ARGS)

test: build
	@ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

# libFuzzer targets, built with clang in their own folder.
# Builds the libFuzzer targets with clang, then runs each for FUZZ_SECONDS on its seeds; what it
# finds is kept in build-fuzz/corpus/<target>, the seeds stay as they are, and the first crash
# stops the run.
FUZZ_SECONDS ?= 30

fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DORBITNEST_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@for target in build-fuzz/fuzz/fuzz_*; do \
	  [ -x "$$target" ] || continue; \
	  name=$$(basename "$$target"); \
	  mkdir -p build-fuzz/corpus/$$name build-fuzz/crashes/$$name; \
	  echo "fuzzing $$name for $(FUZZ_SECONDS) s"; \
	  "$$target" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=build-fuzz/crashes/$$name/ \
	    build-fuzz/corpus/$$name fuzz/corpus/$$name >build-fuzz/$$name.log 2>&1 \
	    || { tail -40 build-fuzz/$$name.log; echo "$$name failed: see build-fuzz/$$name.log"; exit 1; }; \
	done

# The core, platform and app test suites (the app's window and command logic runs on the test
# engine) under AddressSanitizer with UndefinedBehaviorSanitizer (leaks included), then under
# ThreadSanitizer, each in its own build folder. Both passes run to the end whatever the first
# found, so one run shows every report; a report (or a build that fails) in either fails the run.
# Tests that drive Chromium are left out: too slow under the sanitizers. SANITIZE_TARGETS and
# SANITIZE_LABELS choose other suites.
SANITIZE_TARGETS ?= orbitnest_core_tests orbitnest_platform_tests orbitnest_app_tests
SANITIZE_LABELS ?= core|platform|app
# Instrumented code runs several times slower (ThreadSanitizer most), so every wait of these
# passes stretches further than a plain run's; a wait that is only slow passes slowly here too.
SANITIZE_TIME_SCALE ?= 10
SANITIZE_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBITNEST_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1"

sanitize: deps
	@failed=""; \
	{ cmake -S . -B build-asan -G Ninja $(SANITIZE_FLAGS) -DORBITNEST_SANITIZE=address,undefined >/dev/null && \
	  cmake --build build-asan -j $(JOBS) --target $(SANITIZE_TARGETS) && \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ORBITNEST_TEST_TIME_SCALE=$(SANITIZE_TIME_SCALE) \
	  ctest --test-dir build-asan -L '$(SANITIZE_LABELS)' -LE chromium --output-on-failure -j $(JOBS); } \
	  || failed="$$failed AddressSanitizer"; \
	{ cmake -S . -B build-tsan -G Ninja $(SANITIZE_FLAGS) -DORBITNEST_SANITIZE=thread >/dev/null && \
	  cmake --build build-tsan -j $(JOBS) --target $(SANITIZE_TARGETS) && \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp \
	  ORBITNEST_TEST_TIME_SCALE=$(SANITIZE_TIME_SCALE) \
	  ctest --test-dir build-tsan -L '$(SANITIZE_LABELS)' -LE chromium --output-on-failure -j $(JOBS); } \
	  || failed="$$failed ThreadSanitizer"; \
	if [ -n "$$failed" ]; then echo "sanitize failed under:$$failed"; exit 1; fi; \
	echo "sanitize: AddressSanitizer and ThreadSanitizer passes clean"

clean:
	@rm -rf $(BUILD_DIR) build-fuzz build-asan build-tsan
