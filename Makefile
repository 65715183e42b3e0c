# Thin wrapper over the CMake presets. `make run` and `make test` are the README's two commands.
.PHONY: all deps deps-run deps-test deps-bench programs build run install uninstall package \
	test test-default test-sanitize fuzz-build fuzz-short fuzz-long bench measure clean

all: build

# The Debian packages of each set (scripts/install-deps --list SET prints one).
deps: deps-test
deps-run:
	@scripts/install-deps run
deps-test:
	@scripts/install-deps test
deps-bench:
	@scripts/install-deps bench

# What running needs and no more: the programs, the loader and the program images. Without
# GoogleTest the configuration leaves the tests out (VORNAL_TESTS=AUTO).
programs: deps-run
	cmake --preset default >/dev/null
	cmake --build --preset default --target programs

# Everything: the programs, the tests and the benchmarks.
build: deps-test
	cmake --preset default -DVORNAL_TESTS=ON >/dev/null
	cmake --build --preset default

# Ctrl C ends vornal with status 130, the interrupt key's: the user's way out, not a failure.
run: programs
	scripts/run || [ $$? -eq 130 ]

# make install [PREFIX=/usr/local] [DESTDIR=...]: the programs, the loader (in
# PREFIX/libexec/vornal), their data, manual pages, desktop entries and icons. make uninstall
# removes what the last make install put, as its manifest lists it. make package: the Debian
# package, in build/default/package/ (VORNAL_MAINTAINER="Name <address>" names its maintainer).
PREFIX ?= /usr/local
install: programs
	DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" scripts/uninstall build/default/install_manifest.txt

package: deps-test
	cmake --preset default $(if $(VORNAL_MAINTAINER),-DVORNAL_MAINTAINER="$(VORNAL_MAINTAINER)") >/dev/null
	cmake --build --preset default --target programs
	cd build/default && cpack -G DEB

# Each test run closes with the list of the tests it skipped, and why.
test-default: deps-test
	cmake --preset default -DVORNAL_TESTS=ON >/dev/null
	cmake --build --preset default
	status=0; ctest --preset default || status=$$?; scripts/skipped-tests build/default; exit $$status

test-sanitize: deps-test
	cmake --preset sanitize -DVORNAL_TESTS=ON >/dev/null
	cmake --build --preset sanitize
	status=0; ctest --preset sanitize || status=$$?; scripts/skipped-tests build/sanitize; exit $$status

# The fuzz targets (clang, libFuzzer), all at once: about 30 seconds each in `make test`,
# 10 minutes each on their own.
fuzz-build: deps-test
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz

fuzz-short: fuzz-build
	scripts/fuzz 30

fuzz-long: fuzz-build
	scripts/fuzz 600

test: test-default test-sanitize fuzz-short

# The Google Benchmark programs, then the measured speed of both analysers as users run them
# (real time, window, terminal, fast pace, callgrind, memory, capture, the peer cava):
# about ten minutes.
bench: deps-bench build
	scripts/bench
	build/default/bin/measure

# ROWS: only the rows named (build/default/bin/measure --list names them), say
# `make measure ROWS="fidelity_40k callgrind"`.
measure: deps-bench build
	build/default/bin/measure $(ROWS)

clean:
	rm -rf build
