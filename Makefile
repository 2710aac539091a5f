# Entry points. `make run` serves requests from the terminal; `make test` builds and
# runs every test. PRESET picks the build (dev, ci, asan); both install what is missing.
PRESET ?= dev
JOBS ?= $(shell nproc)
BUILD := build/$(PRESET)
FUZZ_SECONDS ?= 20

.PHONY: deps build run test fuzz bench clean format

deps:
	@./scripts/deps.sh

$(BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | deps
	cmake --preset $(PRESET) >/dev/null

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/vantle-mac-helper

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build build/fuzz -j $(JOBS)
	./scripts/run_fuzzers.sh build/fuzz $(FUZZ_SECONDS)

bench: build
	./scripts/run_benchmarks.sh $(BUILD)

format:
	find src tests bench fuzz -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
