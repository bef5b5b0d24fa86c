# Thin wrapper over CMake: `make run` and `make test` are the whole set-up.
BUILD_DIR ?= build
CMAKE_FLAGS ?=

.PHONY: run test deps configure build clean test-sanitized fuzz check-format check-tidy bench bench-smoke
FUZZ_SECONDS ?= 60

run: build
	scripts/run $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j2

deps:
	scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS); \
	elif [ -n "$(CMAKE_FLAGS)" ]; then cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

# The benchmarks, which `make test` does not build (bench/*/README.md, README.md).
bench: configure
	cmake --build $(BUILD_DIR) --target benchmarks

# Every benchmark program once, briefly (CI runs it).
bench-smoke: bench
	bench/smoke.sh $(BUILD_DIR)

# Further checks that CI runs beside `make test`.
test-sanitized: deps
	scripts/test-sanitized

fuzz: deps
	scripts/fuzz $(FUZZ_SECONDS)

check-format: deps
	scripts/check-format

check-tidy: configure
	scripts/check-tidy $(BUILD_DIR)
