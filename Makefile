# What a person types. The real work is in CMake and scripts/. Output is
# progress and warnings: no configure or install listings, no make
# directory lines.
BUILD ?= build
PORT ?= 8080
JOBS ?= $(shell nproc)

.PHONY: all setup build run shell test boot bench clean

all: build

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@MAKEFLAGS=--no-print-directory cmake --build $(BUILD) -j $(JOBS)
	@# A fresh tree each time: files of a component no longer built do not
	@# linger in the router.
	@rm -rf $(BUILD)/rootfs.new
	@cmake --install $(BUILD) --prefix $(BUILD)/rootfs.new >/dev/null
	@rm -rf $(BUILD)/rootfs && mv $(BUILD)/rootfs.new $(BUILD)/rootfs

run: build
	@PORT=$(PORT) scripts/run-router.sh $(BUILD)

# A shell inside the router that `make run` started with the same PORT.
shell:
	@PORT=$(PORT) scripts/router-shell.sh $(BUILD)

test: build
	@scripts/run-tests.sh $(BUILD)

boot: build
	@$(MAKE) --no-print-directory -C $(BUILD) boot-demo

bench: build
	@MAKEFLAGS=--no-print-directory cmake --build $(BUILD) --target bench

clean:
	rm -rf $(BUILD)
