# Quorvane: the two commands a new developer needs are `make run` and
# `make test`; both install what is missing first.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DQUORVANE_WERROR=ON
endif

.PHONY: all deps ui build run test test-native test-ui test-e2e bench format clean

all: build

deps:
	scripts/install-deps

# The page is built again only when one of its inputs is newer than the
# built page; a build that fails leaves no stamp, so the next run retries.
UI_INPUTS := $(shell find ui/src ui/public -type f 2>/dev/null) ui/index.html ui/package.json \
	ui/tsconfig.json ui/vite.config.ts package-lock.json
UI_STAMP := $(BUILD_DIR)/ui-built.stamp

ui: $(UI_STAMP)

$(UI_STAMP): $(UI_INPUTS)
	npm run build -w ui
	@mkdir -p $(dir $@)
	touch $@

build: ui
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)

run: deps build
	node testing/run-local.mjs -- $(BUILD_DIR)/quorvane

test: deps build
	$(MAKE) --no-print-directory test-native test-ui test-e2e

test-native:
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j4

test-ui:
	npm run typecheck -w ui
	npm run lint -w ui
	npm run format:check -w ui
	npm test -w ui

test-e2e:
	npm run test:testing
	npm run test:e2e

bench: build
	BUILD_DIR=$(BUILD_DIR) tests/bench/startup

format:
	find src tests tools -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i
	npm run format -w ui

clean:
	rm -rf $(BUILD_DIR) ui/dist
