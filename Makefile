# The commands people type. Everything builds into build/.
JOBS ?= $(shell nproc)

.PHONY: all deps configure test bench test-asan run fuzz fuzz-build clean install uninstall deb

all: configure
	cmake --build --preset default -j $(JOBS)

deps:
	bash scripts/install-deps

configure:
	@test -f build/CMakeCache.txt || cmake --preset default

# make test runs the suite twice: the release build, then the sanitizer build (a few
# minutes more on two cores); TEST_ASAN=0 leaves the second run out.
TEST_ASAN ?= 1
test: deps configure
	cmake --build --preset default -j $(JOBS)
	ctest --preset default
ifeq ($(TEST_ASAN),1)
	$(MAKE) --no-print-directory test-asan JOBS=$(JOBS)
endif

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

# The fuzz targets: clang with libFuzzer and the sanitizers, in build-fuzz/; each runs
# FUZZ_SECONDS (FUZZ_JOBS at a time; FUZZ_TARGETS picks some).
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_TARGETS ?=
fuzz-build: deps
	@test -f build-fuzz/CMakeCache.txt || CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz
	cmake --build build-fuzz -j $(JOBS)

fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_JOBS=$(FUZZ_JOBS) bash scripts/run-fuzz build-fuzz $(FUZZ_TARGETS)

# make install [PREFIX=/usr/local] [DESTDIR=stage]: the programs, catalogs, desktop entry,
# AppStream metadata, icons and man pages under PREFIX; make uninstall [DESTDIR=stage]
# removes what the last make install put there (build/install_manifest.txt). Build first,
# then install as root: make && sudo make install.
PREFIX ?= /usr/local
# Both runs see the same absolute staging folder, whatever folder they run in.
STAGE_DIR = $(abspath $(DESTDIR))
install: all
	DESTDIR="$(STAGE_DIR)" cmake --install build --prefix "$(PREFIX)"

# The script itself rather than the build's uninstall target: a make below this one would
# get DESTDIR as given here, relative to another folder.
uninstall:
	DESTDIR="$(STAGE_DIR)" cmake -DMANIFEST=build/install_manifest.txt -P packaging/uninstall.cmake

# make deb: build/packages/pictavo_<version>_<arch>.deb, the installed tree under /usr.
deb: all
	cd build && cpack --config CPackConfig.cmake

clean:
	rm -rf build build-asan build-fuzz
