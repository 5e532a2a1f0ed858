# Quorvane: the two commands a new developer needs are `make run` and
# `make test`; both install what is missing first.

BUILD_DIR ?= build
# The sanitizer and fuzzing build: clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, libFuzzer harnesses.
SAN_DIR ?= build-san
FUZZ_SECONDS ?= 600
BUILD_TYPE ?= RelWithDebInfo
# Warnings are errors in every build, `make run`'s as well as CI's, so that
# both configure build/ the same way and CI after a `make run` rebuilds
# nothing that did not change. `make build WERROR=OFF` on a compiler that
# warns where Debian 12's does not.
WERROR ?= ON
CMAKE_FLAGS ?=
CMAKE_FLAGS += -DQUORVANE_WERROR=$(WERROR)
# The whole of `make test`, builds included, ends after this many minutes.
TEST_MINUTES ?= 80
# Parallel compile jobs of the sanitizer build (clang with the sanitizers
# takes much memory per job), and tests ctest runs at once.
SAN_JOBS ?= 4
CTEST_JOBS ?= 4

.PHONY: all deps npm-packages ui build build-san run test test-all test-native test-sanitize test-ui test-testing test-e2e fuzz bench format clean

all: build

deps:
	scripts/install-deps

# The npm packages alone (no root), installed again only when the lock file
# changed: what the page's build needs on a fresh clone.
npm-packages:
	@scripts/install-deps --npm

# The page is built again only when one of its inputs is newer than the
# built page; a build that fails leaves no stamp, so the next run retries.
UI_INPUTS := $(shell find ui/src ui/public ui/vite -type f 2>/dev/null) ui/index.html ui/package.json \
	ui/tsconfig.json ui/vite.config.ts package-lock.json
UI_STAMP := $(BUILD_DIR)/ui-built.stamp

ui: $(UI_STAMP)

$(UI_STAMP): $(UI_INPUTS) | npm-packages
	npm run build -w ui
	@mkdir -p $(dir $@)
	touch $@

build: ui
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

build-san: ui
	CC=clang CXX=clang++ cmake -S . -B $(SAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVANE_SANITIZE=ON -DQUORVANE_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_DIR) -j$(SAN_JOBS)

run: deps build
	node testing/run-local.mjs $(if $(RENTER),--renter) -- $(BUILD_DIR)/quorvane

# Every stage runs, whatever an earlier one did; the failed ones are listed
# at the end and make the run fail. Each stage has limits of its own; the
# whole run has TEST_MINUTES, after which whatever is left ends, down to the
# last process a stage started.
TEST_STAGES = test-native test-sanitize test-ui test-testing test-e2e

test:
	@scripts/run-limited $(TEST_MINUTES)m $(MAKE) --no-print-directory test-all || { \
	  status=$$?; \
	  if [ $$status -eq 124 ]; then \
	    echo "make test: ended after its $(TEST_MINUTES) minutes, with everything it started"; fi; \
	  exit $$status; }

test-all: deps build build-san
	@started=$$(date +%s); \
	failed=""; times=""; \
	for stage in $(TEST_STAGES); do \
	  stage_start=$$(date +%s); \
	  $(MAKE) --no-print-directory $$stage || failed="$$failed $$stage"; \
	  times="$$times $$stage $$(( $$(date +%s) - stage_start ))s"; \
	done; \
	echo "make test: stages took:$$times (all $$(( $$(date +%s) - started ))s after the builds)"; \
	if [ -n "$$failed" ]; then echo "make test: failed:$$failed"; exit 1; fi; \
	echo "make test: every stage passed"

test-native:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(CTEST_JOBS)

# The native unit tests and every fuzz harness over its seed corpus, then one
# real-window run, all under the sanitizers.
test-sanitize:
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --test-dir $(SAN_DIR) --output-on-failure -j$(CTEST_JOBS)
	SAN_DIR=$(SAN_DIR) tests/sanitize/window-run

fuzz: build-san
	SAN_DIR=$(SAN_DIR) FUZZ_SECONDS=$(FUZZ_SECONDS) tests/fuzz/run

# The page is type-checked by its build (`make build`), once per run. The
# three checks all run and report before the stage fails. A test stuck in a
# loop cannot be interrupted by the test runner's own limit, so each check
# ends after UI_STEP_MINUTES and the stages after it still run.
UI_STEP_MINUTES ?= 20

test-ui:
	@failed=""; \
	for step in lint format:check test; do \
	  scripts/run-limited $(UI_STEP_MINUTES)m npm run $$step -w ui || failed="$$failed $$step"; \
	done; \
	if [ -n "$$failed" ]; then echo "test-ui: failed:$$failed"; exit 1; fi

test-testing:
	npm run test:testing

test-e2e:
	npm run test:e2e

bench: build
	BUILD_DIR=$(BUILD_DIR) tests/bench/startup
	node tests/bench/window-video-latency.mjs
	node tests/bench/media-transport.mjs
	node tests/bench/key-to-motion.mjs
	node tests/bench/idle.mjs
	node tests/bench/jpeg-video.mjs
	node tests/bench/observer-cost.mjs

format:
	find src tests tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	npm run format -w ui

clean:
	rm -rf $(BUILD_DIR) $(SAN_DIR) ui/dist
