# Thin wrapper over the CMake presets. `make run` and `make test` are the README's two commands.
.PHONY: all deps build run install package test test-default test-sanitize fuzz-build fuzz-short fuzz-long bench measure clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

# Ctrl C ends vornal with status 130, the interrupt key's: the user's way out, not a failure.
run: build
	scripts/run || [ $$? -eq 130 ]

# make install [PREFIX=/usr/local] [DESTDIR=...]: the programs, their data, manual pages,
# desktop entries and icons. make package: the Debian package, in build/default/package/.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install build/default --prefix "$(PREFIX)"

package: build
	cd build/default && cpack -G DEB

test-default: deps
	cmake --preset default >/dev/null
	cmake --build --preset default
	ctest --preset default

test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize
	ctest --preset sanitize

# The fuzz targets (clang, libFuzzer), all at once: about 30 seconds each in `make test`,
# 10 minutes each on their own.
fuzz-build: deps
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
bench: build
	scripts/bench
	scripts/measure

measure: build
	scripts/measure

clean:
	rm -rf build
