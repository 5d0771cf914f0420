# What a person types. The real work is in CMake and scripts/; what they
# print is progress and warnings.
BUILD ?= build
PORT ?= 8080
JOBS ?= $(shell nproc)

.PHONY: all setup build run shell test lint format boot bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@JOBS=$(JOBS) scripts/build.sh $(BUILD)

run: build
	@PORT=$(PORT) scripts/run-router.sh $(BUILD)

# A shell inside the router that `make run` started with the same PORT.
shell:
	@PORT=$(PORT) scripts/router-shell.sh $(BUILD)

test: build
	@scripts/run-tests.sh $(BUILD)

# The house style: `make lint` checks it (also a test of `make test`),
# `make format` applies the formatters to the whole tree.
lint: setup
	@scripts/lint.sh $(BUILD)

format: setup
	@scripts/lint.sh --fix $(BUILD)

boot: build
	@$(MAKE) --no-print-directory -C $(BUILD) boot-demo

bench: build
	@MAKEFLAGS=--no-print-directory cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD)
