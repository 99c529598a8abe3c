# Wraps CMake so that nobody needs to know it: see README.md.
#
# Targets that build and test go through tools/build-and-test, which keeps
# the build's and the tests' full output in logs of their build directory
# and prints a short account with the test summary at the end; a further
# test target (python, matrix, ...) can call it the same way.
BUILD_DIR    ?= build
RUN_DIR      ?= build-run
SANITIZE_DIR ?= build-sanitize
BENCH_DIR    ?= build-bench
PACKAGE_DIR  ?= build-package
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE        ?= cmake
CPACK        ?= cpack

# No "Entering directory" lines from the makes that CMake's build runs.
MAKEFLAGS += --no-print-directory

.PHONY: all build run test sanitize bench clean
.PHONY: install package clean-package

all: build

# The program alone needs only a compiler, CMake and make.
build:
	$(CMAKE) -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=OFF -DTETRACHORIC_PYTHON=OFF \
	  -DTETRACHORIC_MATRIX_ENGINE=ON
	$(CMAKE) --build $(BUILD_DIR) -j $(JOBS)

# `make run` builds the console program alone, without the matrix engine,
# the command or the tests, in a directory of its own ($(RUN_DIR)), whose
# configuration never decides what `make test` builds and runs.  The
# build's own output goes to a log, shown only when the build fails, so
# that the screen holds one line on standard error and then the dialogue.
# The run ends as quietly as the
# program: its status (1 after Ctrl-C, 4 after a fatal error report, see the
# man page) is not passed on, since make would add an error line of its own.
# The recipe's shell ignores SIGINT so that Ctrl-C, which the whole terminal
# group receives, ends only the program (which installs its own handler);
# make itself then ends without a word.
run:
	@mkdir -p $(RUN_DIR)
	@echo "building the console program ..." >&2
	@{ $(CMAKE) -S . -B $(RUN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=OFF \
	     -DTETRACHORIC_PYTHON=OFF -DTETRACHORIC_MATRIX_ENGINE=OFF && \
	   $(CMAKE) --build $(RUN_DIR) -j $(JOBS) --target tetrachoric; } > $(RUN_DIR)/make-run.log 2>&1 || \
	   { cat $(RUN_DIR)/make-run.log; exit 1; }
	@trap '' INT; ./$(RUN_DIR)/tetrachoric; true

# Every suite of the tree, whatever was configured before in $(BUILD_DIR)
# (`make build` turns the tests off there): the options are given each
# time.  The packages that the tests need are installed first (as root on
# Debian; otherwise it names the missing ones, and fails for those without
# which nothing builds, while a suite whose tools are missing is counted as
# skipped, with its reason, in the summary).
TEST_OPTIONS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON -DTETRACHORIC_PYTHON=ON \
  -DTETRACHORIC_MATRIX_ENGINE=ON
test:
	@tools/ensure-packages build test matrix
	@tools/ensure-packages --optional install memcheck python peers r
	@CMAKE=$(CMAKE) tools/build-and-test $(BUILD_DIR) $(JOBS) $(TEST_OPTIONS)

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@CMAKE=$(CMAKE) tools/build-and-test $(SANITIZE_DIR) $(JOBS) $(TEST_OPTIONS) -DTETRACHORIC_SANITIZE=ON

bench:
	@tools/ensure-packages build matrix bench python peers r
	$(CMAKE) -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DTETRACHORIC_TESTS=OFF -DTETRACHORIC_BENCHMARKS=ON \
	  -DTETRACHORIC_PYTHON=ON
	$(CMAKE) --build $(BENCH_DIR) -j $(JOBS)
	./$(BENCH_DIR)/tetrachoric_bench
	./$(BENCH_DIR)/interval_bench
	bench/startup/startup.sh $(BENCH_DIR)/tetrachoric
	./$(BENCH_DIR)/matrix_bench
	bench/matrix/whole_program.sh $(BENCH_DIR)
	bench/matrix/ordinal_program.sh $(BENCH_DIR)
	bench/matrix/polychoric_vs_psych.sh $(BENCH_DIR)
	./$(BENCH_DIR)/moments_bench
	bench/peers/moments_vs_lavaan.sh $(BENCH_DIR)
	JOBS=$(JOBS) bench/r/package_vs_psych.sh $(BENCH_DIR)
	bench/peers/polychoric_vs_psych.sh $(BENCH_DIR)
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
	rm -rf $(BUILD_DIR) $(RUN_DIR) $(SANITIZE_DIR) $(BENCH_DIR)

# libFuzzer runs, built with clang in $(FUZZ_DIR), for $(FUZZ_SECONDS) each:
# `make fuzz` the free-form reader (seeded by fuzz/corpus/reader), `make
# fuzz-estimate` the library's estimator (fuzz/estimate_fuzz.cpp, seeded by
# fuzz/corpus/estimate).  For a TARGET, new inputs go to
# $(FUZZ_DIR)/corpus-TARGET and crashes to $(FUZZ_DIR)/TARGET-crash-*;
# libFuzzer's own output, its statistics and the dictionary it recommends,
# goes to $(FUZZ_DIR)/TARGET.log, and to the screen only its last line (or,
# on a crash, the log's end).
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60

# $(call libfuzzer,TARGET,SEED_CORPUS[,FOLDER/]): FOLDER is where the target
# is built below $(FUZZ_DIR)/fuzz/, when it has a folder of its own.
define libfuzzer
	@mkdir -p $(FUZZ_DIR)/corpus-$(1)
	@{ $(CMAKE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTETRACHORIC_TESTS=ON -DTETRACHORIC_FUZZ=ON \
	     -DTETRACHORIC_PYTHON=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang && \
	   $(CMAKE) --build $(FUZZ_DIR) -j $(JOBS) --target $(1); } > $(FUZZ_DIR)/build-$(1).log 2>&1 || \
	   { tail -n 40 $(FUZZ_DIR)/build-$(1).log; exit 1; }
	@./$(FUZZ_DIR)/fuzz/$(3)$(1) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -print_final_stats=1 \
	   -artifact_prefix=$(FUZZ_DIR)/$(1)- $(FUZZ_DIR)/corpus-$(1) $(2) > $(FUZZ_DIR)/$(1).log 2>&1 || \
	   { tail -n 40 $(FUZZ_DIR)/$(1).log; echo "libFuzzer failed: $(FUZZ_DIR)/$(1).log"; exit 1; }
	@echo "libFuzzer, $(1): $$(grep -E '^Done [0-9]+ runs' $(FUZZ_DIR)/$(1).log) (log: $(FUZZ_DIR)/$(1).log)"
endef

.PHONY: fuzz fuzz-estimate fuzz-polychoric
fuzz:
	$(call libfuzzer,free_form_reader_fuzz,fuzz/corpus/reader)
fuzz-estimate:
	$(call libfuzzer,estimate_fuzz,fuzz/corpus/estimate)
fuzz-polychoric:
	$(call libfuzzer,polychoric_fuzz,fuzz/corpus/polychoric)

# The same for tetrachoric-matrix's CSV/TSV reader (fuzz/matrix_csv/, seeded
# by fuzz/matrix_csv/corpus).
.PHONY: fuzz-csv
fuzz-csv:
	$(call libfuzzer,matrix_csv_fuzz,fuzz/matrix_csv/corpus,matrix_csv/)

# The same for ordinal data and counts made by hand (fuzz/ordinal_counts/).
.PHONY: fuzz-ordinal-counts
fuzz-ordinal-counts:
	$(call libfuzzer,ordinal_counts_fuzz,fuzz/ordinal_counts/corpus,ordinal_counts/)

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

# The R package (r/), assembled with the library's sources in
# $(R_BUILD)/tetrachoric, built into a tarball there and installed into
# $(RLIB), a library inside the checkout: R_LIBS=$(RLIB) R then loads it.
# `make r-check` runs R CMD check --as-cran on the tarball (no network, no
# PDF manual, which needs LaTeX); the check installs the tarball into
# $(R_BUILD)/tetrachoric.Rcheck, a library too.
RLIB    ?= .Rlib
R_BUILD ?= build-r
.PHONY: r r-check r-tarball clean-r
r-tarball:
	@tools/ensure-packages r
	tools/assemble-r-package $(R_BUILD)/tetrachoric
	rm -f $(R_BUILD)/tetrachoric_*.tar.gz
	cd $(R_BUILD) && R CMD build tetrachoric
r: r-tarball
	@mkdir -p $(RLIB)
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL -l $(RLIB) $(R_BUILD)/tetrachoric_*.tar.gz
	@echo "Installed into $(RLIB): use it with  R_LIBS=$(RLIB) R  or  library(tetrachoric, lib.loc = \"$(RLIB)\")"
r-check: r-tarball
	cd $(R_BUILD) && MAKEFLAGS=-j$(JOBS) _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false \
	  _R_CHECK_SYSTEM_CLOCK_=0 R CMD check --as-cran --no-manual tetrachoric_*.tar.gz
	@! grep -q -E '^Status: .*(ERROR|WARNING)' $(R_BUILD)/tetrachoric.Rcheck/00check.log
clean: clean-r
clean-r:
	rm -rf $(R_BUILD) $(RLIB)
