MAKEFLAGS += --no-print-directory
# Quizzaro: `make play` builds and starts the game on the sample board;
# `make test` builds everything (plain and sanitized) and runs every test.
JOBS ?= $(shell nproc)
BUILD := build
ASAN := build-asan

.PHONY: all deps build build-asan test play play-reset clean

all: build

deps:
	@./scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DQUIZZARO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

test: build build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASAN) && ctest --output-on-failure -j $(JOBS) -E '^e2e\.'

play: build
	@./scripts/play.sh

play-reset: build
	@./scripts/play.sh --reset

clean:
	rm -rf $(BUILD) $(ASAN)
