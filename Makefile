# Wraps CMake so that nobody needs to know it: see README.md.
BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
BENCH_DIR    ?= build-bench
PACKAGE_DIR  ?= build-package
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE        ?= cmake
CPACK        ?= cpack

.PHONY: all build run test sanitize bench clean
.PHONY: install package clean-package

all: build

# The program alone needs only a compiler, CMake and make.
build:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=OFF
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# The build's own output goes to a log, shown only when the build fails, so
# that the screen holds the dialogue alone.
run:
	@mkdir -p $(BUILD_DIR)
	@{ $(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=OFF && \
	   $(CMAKE) --build $(BUILD_DIR) -j $(JOBS); } > $(BUILD_DIR)/make-run.log 2>&1 || \
	   { cat $(BUILD_DIR)/make-run.log; exit 1; }
	@./$(BUILD_DIR)/tetrachoric

# Installs what the tests need first (as root on Debian; otherwise it names
# the missing packages).
test:
	@tools/ensure-packages
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

sanitize:
	$(CMAKE) -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON -DTETRACHORIC_SANITIZE=ON
	$(CMAKE) --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

bench:
	$(CMAKE) -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DTETRACHORIC_TESTS=OFF -DTETRACHORIC_BENCHMARKS=ON \
	  -DTETRACHORIC_PYTHON=ON
	$(CMAKE) --build $(BENCH_DIR) -j $(JOBS)
	./$(BENCH_DIR)/tetrachoric_bench
	bench/startup/startup.sh $(BENCH_DIR)/tetrachoric
	./$(BENCH_DIR)/matrix_bench
	bench/matrix/whole_program.sh $(BENCH_DIR)
	PYTHONPATH=$(BENCH_DIR)/python $(SYSTEM_PYTHON) bench/python/bench_python.py $(BENCH_DIR)/python_comparison_timer

# The program, its catalogue, man page and documents, and the libraries with
# their CMake package, below $(PREFIX); DESTDIR=... stages them elsewhere.
install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install $(BUILD_DIR) --prefix "$(PREFIX)"

# The Debian package, in $(PACKAGE_DIR)/.  Built for /usr, so that the
# libraries go to Debian's multiarch directory; needs dpkg-dev and file.
package:
	$(CMAKE) -S . -B $(PACKAGE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	$(CMAKE) --build $(PACKAGE_DIR) -j $(JOBS)
	cd $(PACKAGE_DIR) && $(CPACK) -G DEB
clean: clean-package
clean-package:
	rm -rf $(PACKAGE_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR)

# libFuzzer run of the free-form reader, built with clang in $(FUZZ_DIR):
# new inputs go to $(FUZZ_DIR)/corpus, crashes to $(FUZZ_DIR)/crash-*; the
# stored corpus in fuzz/corpus/reader seeds the run.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON -DTETRACHORIC_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target free_form_reader_fuzz
	mkdir -p $(FUZZ_DIR)/corpus
	./$(FUZZ_DIR)/fuzz/free_form_reader_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus fuzz/corpus/reader

# The same for the library's estimator (fuzz/estimate_fuzz.cpp): new inputs
# go to $(FUZZ_DIR)/corpus-estimate, seeded by fuzz/corpus/estimate.
.PHONY: fuzz-estimate
fuzz-estimate:
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON -DTETRACHORIC_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target estimate_fuzz
	mkdir -p $(FUZZ_DIR)/corpus-estimate
	./$(FUZZ_DIR)/fuzz/estimate_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -artifact_prefix=$(FUZZ_DIR)/estimate- $(FUZZ_DIR)/corpus-estimate fuzz/corpus/estimate

# libFuzzer run of tetrachoric-matrix's CSV/TSV reader, like `make fuzz`:
# new inputs in $(FUZZ_DIR)/corpus-csv, seeded by fuzz/matrix_csv/corpus.
.PHONY: fuzz-csv
fuzz-csv:
	$(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON -DTETRACHORIC_FUZZ=ON \
	  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang
	$(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target matrix_csv_fuzz
	mkdir -p $(FUZZ_DIR)/corpus-csv
	./$(FUZZ_DIR)/fuzz/matrix_csv/matrix_csv_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	  -artifact_prefix=$(FUZZ_DIR)/csv- $(FUZZ_DIR)/corpus-csv fuzz/matrix_csv/corpus

# Whole-program fuzzing of the real program through standard input with
# AFL++ (afl-clang-fast, ASan+UBSan) in $(AFL_DIR), FUZZ_INSTANCES parallel
# instances; every queue entry is then replayed and its ending checked.
AFL_DIR        ?= build-afl
FUZZ_INSTANCES ?= 1
.PHONY: fuzz-program
fuzz-program:
	AFL_DIR=$(AFL_DIR) CHECK_DIR=$(BUILD_DIR) JOBS=$(JOBS) fuzz/program/fuzz.sh $(FUZZ_SECONDS) $(FUZZ_INSTANCES)

# The Python package, installed into $(VENV), a venv of the system Python
# that sees Debian's packages (numpy, pandas, Dask): .venv/bin/python then
# imports tetrachoric.  No network: pip builds ./python with what is here.
VENV          ?= .venv
SYSTEM_PYTHON ?= /usr/bin/python3
.PHONY: python clean-python
python:
	@tools/ensure-packages build matrix python
	@test -x $(VENV)/bin/python || $(SYSTEM_PYTHON) -m venv --system-site-packages $(VENV)
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(VENV)/bin/python -m pip install --no-build-isolation \
	  --no-index --disable-pip-version-check --root-user-action=ignore ./python
clean: clean-python
clean-python:
	rm -rf $(VENV) python/build python/tetrachoric.egg-info
