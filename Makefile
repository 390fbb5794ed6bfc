# The README's commands: `make demo`, `make test`; `make build` builds only.
# JOBS limits the compilers run at once (`JOBS=2 make demo`).
PYTHON := /usr/bin/python3
BUILD  := build
JOBS   ?= $(shell nproc)

.PHONY: build module test demo setup clean bench sanitize

setup:
	@bash scripts/setup.sh

# configuring installs what is missing first; a failed configure leaves no cache that
# would let the next `make build` skip it
$(BUILD)/CMakeCache.txt: | setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release || { rm -f $@; exit 1; }

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# the Python package alone: the core and the module, not the C++ test program
module: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target _selvarant

test: setup
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: setup
	@$(MAKE) --no-print-directory module
	PYTHONPATH=$(BUILD)/python $(PYTHON) examples/demo.py

bench: setup
	cmake -S . -B $(BUILD) -DSELVARANT_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	PYTHONPATH=$(BUILD)/python $(PYTHON) bench/payoff_bench.py

# the C++ and Python suites under AddressSanitizer and UndefinedBehaviorSanitizer
sanitize: setup
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSELVARANT_SANITIZE=ON
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize
