MAKEFLAGS += --no-print-directory
# Quizzaro: `make play` builds and starts the game on the sample board;
# `make test` builds everything (plain and sanitized) and runs every test,
# and the serial tests once more under the race detector;
# `make lint` runs clang-tidy's checks;
# `make fuzz` runs the libFuzzer targets (FUZZ_SECONDS each, at once) on a
# scratch copy of what they find, `make fuzz-merge` adds it to fuzz/corpus/;
# `make bench` prints the benchmark table of the real programs;
# `make serve` lets telnet callers play the sample board on port 2323;
# `make stress` runs the multi-node stress with STRESS_CALLERS callers, and
# RLOGIN_CALLERS RLogin callers from four boards against one server;
# `make install` installs it all under PREFIX (default /usr/local).
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan
FUZZ := build-fuzz
TSAN := build-tsan
# Warnings fail the build (WERROR=OFF to look past them while working).
WERROR ?= ON
FUZZ_SECONDS ?= 60
STRESS_CALLERS ?= 100
RLOGIN_CALLERS ?= 200
# Where `make install` puts the programs, the page, the question set, the
# man pages and the systemd units (DESTDIR is honoured for packaging).
PREFIX ?= /usr/local

.PHONY: all deps build build-asan build-tsan test lint fuzz fuzz-merge bench play play-reset serve stress install clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIZZARO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQUIZZARO_SANITIZE=ON -DQUIZZARO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

# The race detector runs the serial tests only: a third, small build.
build-tsan: deps
	@cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DQUIZZARO_TSAN=ON -DQUIZZARO_WERROR=$(WERROR) >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target serial_tests

test: build build-asan build-tsan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN) && ctest --output-on-failure -j $(JOBS) -E '^e2e\.'
	@cd $(TSAN) && ctest --output-on-failure -j $(JOBS)

# clang-tidy's bug-prone and performance checks (.clang-tidy) over every
# folder's sources, on the plain build's compile commands.
lint: build
	@run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(CURDIR)/(app|bridge|converter|door|errors|files|game|model|platform|screen|serial|sysop|terminal|web)/' >$(BUILD)/lint.txt 2>&1 \
	  || { grep -E 'warning:|error:' $(BUILD)/lint.txt | sort -u; exit 1; }

fuzz: deps
	@cmake -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIZZARO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ) -j $(JOBS) --target fuzz_targets
	@./fuzz/run_fuzzers.sh $(FUZZ)/bin $(FUZZ_SECONDS)

# What the last `make fuzz` found that adds coverage, into fuzz/corpus/.
fuzz-merge:
	@./fuzz/merge_corpus.sh $(FUZZ)/bin

# The build tree is configured once more for PREFIX, so that the systemd
# units name the installed zorbdoor.
install: build
	@cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD)

bench: build
	@/usr/bin/python3 bench/bench.py --bin $(BUILD)/bin $(BENCH_ARGS)

play: build
	@./scripts/play.sh

play-reset: build
	@./scripts/play.sh --reset

serve: build
	@./scripts/serve.sh

stress: build
	@cd tests/e2e && QUIZZARO_STRESS_CALLERS=$(STRESS_CALLERS) QUIZZARO_BIN=$(CURDIR)/$(BUILD)/bin \
	  QUIZZARO_SOURCE=$(CURDIR) /usr/bin/python3 -m unittest -v test_stress
	@cd tests/e2e && QUIZZARO_RLOGIN_CALLERS=$(RLOGIN_CALLERS) QUIZZARO_BIN=$(CURDIR)/$(BUILD)/bin \
	  QUIZZARO_SOURCE=$(CURDIR) /usr/bin/python3 -m unittest -v test_rlogin_stress

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZ)
