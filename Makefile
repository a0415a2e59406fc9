# The two commands of the README: `make run` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
BUILD_TYPE ?= RelWithDebInfo

# -Werror for the project's own code: `make test` (what CI runs) turns it on; otherwise a
# build tree keeps what it was configured with.
WERROR ?=
werror = $(if $(WERROR),-DPELKORA_WERROR=$(WERROR))

.PHONY: all deps deps-run build program asan run test test-fast bench fuzz install clean format

all: build

# What building and running the program needs, and what the tests need besides.
deps-run:
	@scripts/install-deps.sh
deps:
	@scripts/install-deps.sh --test

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=ON \
		$(werror) > /dev/null
	@cmake --build build -j $(JOBS)

asan: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPELKORA_SANITIZE=ON \
		$(werror) > /dev/null
	@cmake --build build-asan -j $(JOBS)

# The program alone (its glyph tables and help file with it), one line of output: a fresh
# build tree is configured without the tests, an existing one is kept as it is.
program: deps-run
	@[ -f build/CMakeCache.txt ] || \
		cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBUILD_TESTING=OFF > /dev/null
	@echo "Building build/pelkora"
	@cmake --build build --target pelkora -j $(JOBS) > build/program.log 2>&1 || \
		{ cat build/program.log >&2; exit 1; }

# The program runs in build/run, so what it writes stays out of the checkout (relative paths
# in ARGS are taken from there). Status 3 is its normal end (Esc, File Exit); any other
# status is an error.
run: program
	@mkdir -p build/run
	@cd build/run && ../pelkora --sim $(ARGS); status=$$?; [ $$status -eq 3 ] || exit $$status

# Every test, in the normal build and in the sanitizer build, each built warning-free.
test: WERROR = ON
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
