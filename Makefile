# Thin wrapper over the CMake presets. `make run` and `make test` are the README's two commands.
.PHONY: all deps build run test test-default test-sanitize bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default

run: build
	scripts/run

test-default: deps
	cmake --preset default >/dev/null
	cmake --build --preset default
	ctest --preset default

test-sanitize: deps
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize
	ctest --preset sanitize

test: test-default test-sanitize

bench: build
	scripts/bench

clean:
	rm -rf build
