# The commands people type. Everything builds into build/.
JOBS ?= $(shell nproc)

.PHONY: all deps configure test bench test-asan clean

all: configure
	cmake --build --preset default -j $(JOBS)

deps:
	bash scripts/install-deps

configure:
	@test -f build/CMakeCache.txt || cmake --preset default

test: deps configure
	cmake --build --preset default -j $(JOBS)
	ctest --preset default

bench: deps configure
	cmake --build --preset default -j $(JOBS) --target pictavo_benchmarks
	bash scripts/run-benchmarks build

test-asan: deps
	@test -f build-asan/CMakeCache.txt || cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan

clean:
	rm -rf build build-asan
