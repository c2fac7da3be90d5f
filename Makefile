# The two set-up commands of the README: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= Release
DATA_DIR ?= $(CURDIR)/data
JOBS ?= $(shell nproc)
# Extra program options of `make run` (another process: RUN_ARGS="--port 2271").
RUN_ARGS ?=

# The compiler cache (when installed) is shared by every checkout of this
# machine: paths are taken relative to the checkout, and precompiled headers
# are cached.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build run test clean

all: build

deps:
	./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS)

# Builds the server, prepares the data folder on first use and serves in the
# foreground; Ctrl-C stops it.
run: configure
	cmake --build $(BUILD_DIR) --parallel $(JOBS) --target FabricaZumaroServerApp dms-client dms-create-db
	./scripts/prepare-data.sh $(DATA_DIR) $(BUILD_DIR)
	./scripts/run-server.sh $(DATA_DIR) $(BUILD_DIR) $(RUN_ARGS)

# Builds everything and runs every test.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --parallel $(JOBS) --timeout 600

clean:
	rm -rf $(BUILD_DIR)
