# The commands people type. Everything builds into build/.
JOBS ?= $(shell nproc)

.PHONY: all deps configure test bench test-asan run clean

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

# make run ARGS=picture.png: builds the window program and starts it with the arguments.
run: deps configure
	cmake --build --preset default -j $(JOBS) --target pictavo
	./build/bin/pictavo $(ARGS)

clean:
	rm -rf build build-asan
