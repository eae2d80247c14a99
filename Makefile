# Thin wrapper over CMake. Every target is phony: an existing build/ folder
# never turns a target into a no-op; CMake decides what is out of date.
SAN ?=
BUILD_DIR ?= build$(if $(SAN),-$(SAN))
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Build only these targets (default: everything).
TARGETS ?=
RUN_DIR ?= run
# Package sets of scripts/install-deps, and whether the tests (and with
# them the benchmarks) are configured; each target below sets its own.
DEPS_SETS ?= run test
NR_TESTS ?= ON

.PHONY: all deps configure build run test bench demo fuzz format clean

all: build

deps:
	@scripts/install-deps $(DEPS_SETS)

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DNR_SAN=$(SAN) -DBUILD_TESTING=$(NR_TESTS) \
	    -DNR_BENCH=$(NR_TESTS) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

# Only what the reader needs: its packages, the reader and its imaging module.
run demo: NR_TESTS = OFF
run demo: TARGETS = news_reader
run: DEPS_SETS = run
demo: DEPS_SETS = run demo
test: DEPS_SETS = run test package
bench: DEPS_SETS = run test bench
fuzz: DEPS_SETS = run fuzz
format: DEPS_SETS = format

# The reader runs from $(RUN_DIR)/, where the default feed list is put once;
# an existing list is never overwritten.
run: build
	@mkdir -p $(RUN_DIR)
	@[ -e $(RUN_DIR)/feed_urls.txt ] || cp data/feed_urls.txt $(RUN_DIR)/feed_urls.txt
	@cd $(RUN_DIR) && ../$(BUILD_DIR)/bin/news_reader

# ThreadSanitizer: stop at the first race (test binaries end with _Exit, which
# skips its exit-time report) and ignore the uninstrumented libraries' own
# threads (GLib, and the AV1 and HEVC decoders libheif brings, synchronise in
# ways it cannot see).
test: export TSAN_OPTIONS := halt_on_error=1 ignore_noninstrumented_modules=1 $(TSAN_OPTIONS)
test: build
	@cd $(BUILD_DIR) && xvfb-run -a -s "-screen 0 1280x1024x24" \
	    ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

bench: build
	@scripts/run-bench $(BUILD_DIR)

# DEMO_ARGS="--screenshot docs/screenshot.png" (under an X display such as
# xvfb-run) saves the whole window, menu bar included, after its pictures have
# arrived, then ends; it asks xdotool (of the test set) where the window is.
demo: build
	@scripts/run-demo $(BUILD_DIR) $(DEMO_ARGS)

# FUZZ_TARGETS="feed_parser_fuzz opml_reader_fuzz" fuzzes only those (default:
# every target in fuzz/); FUZZ_SECONDS and FUZZ_JOBS: see scripts/run-fuzz.
fuzz: deps
	@scripts/run-fuzz $(FUZZ_TARGETS)

# Formats every C++ file with the repo's .clang-format (CI fails on a diff).
format: deps
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf build build-address build-thread build-fuzz
