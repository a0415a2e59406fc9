# The two commands of the README: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo

.PHONY: all deps build asan run test test-fast bench fuzz install clean format

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) > /dev/null
	@cmake --build build -j $(JOBS)

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELKORA_SANITIZE=ON > /dev/null
	@cmake --build build-asan -j $(JOBS)

# Status 3 is the program's normal end (Esc, File Exit); any other status is an error.
run: build
	@./build/pelkora --sim $(ARGS); status=$$?; [ $$status -eq 3 ] || exit $$status

# Every test, in the normal build and in the sanitizer build.
test: build asan
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) -LE nosan

# The normal build's tests only, for a quick turn while working.
test-fast: build
	cd build && ctest --output-on-failure -j $(JOBS)

bench: build
	cd build && ctest -V -L bench -C bench

# The fuzz targets under libFuzzer (clang, ASan and UBSan, the whole program instrumented for
# coverage), each for FUZZ_SECONDS; findings are left as crash-* files in build-fuzz/tests/*/.
FUZZ_SECONDS ?= 110
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPELKORA_SANITIZE=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
		-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -DPELKORA_FUZZ_SECONDS=$(FUZZ_SECONDS) > /dev/null
	@cmake --build build-fuzz -j $(JOBS)
	cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz

# The prefix is given only here: the program finds its files from where it is installed, so
# installing elsewhere rebuilds nothing.
install: build
	cmake --install build --prefix $(PREFIX)

# Formats every C++ source file with the project's .clang-format (make test checks it).
format:
	@git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-fuzz
