# Entry points: `make demo` runs the demo, `make test` builds the package into a
# fresh library and runs the test suite. Both install what they need first.
# On demand: `make check-extra` (the suite with its extra tests), `make fuzz` (a
# long robustness run), `make valgrind` and `make sanitize` (memory checking),
# `make format` (see DEVELOPING.md).
# Documentation: `make vignettes` (rendered into out/vignettes), `make site` (the
# pkgdown site in out/site), `make site-check` (the site opened in headless
# Chromium; screenshots in out/site-screenshots), `make check` (R CMD check
# --as-cran, vignettes included). Each installs what it needs first.
R_LIB := $(CURDIR)/out/lib
SAN_LIB := $(CURDIR)/out/san-lib
# If the robustness suite's process dies inside a call, this file names the call.
FUZZ_TRACE := $(CURDIR)/out/fuzz-last-call.txt
# Fewer generated calls per routine under valgrind, which runs some 50 times slower.
VALGRIND_FUZZ_N ?= 60

# make fuzz: the robustness suite alone, FUZZ_N generated calls per routine, in a
# process capped at FUZZ_MEMORY_KB of address space and FUZZ_SECONDS of time.
FUZZ_N ?= 1000
FUZZ_SEED ?= 20240611
FUZZ_MEMORY_KB ?= 4194304
FUZZ_SECONDS ?= 1800
FUZZ_MIN_CALLS ?= 4000
FUZZ_SUMMARY := $(CURDIR)/out/fuzz-summary.txt

.PHONY: demo test install deps check check-extra clean valgrind sanitize fuzz format vignettes site site-check

deps:
	tools/install-deps.sh Rcpp RcppArmadillo testthat qrng cli future.apply

# What the vignettes and the site need on top of the build.
DOC_DEPS := cmd:pandoc knitr rmarkdown
# Every package in DESCRIPTION's Suggests, for R CMD check.
SUGGESTS = $(shell Rscript -e 'cat(sub("[[:space:]].*", "", trimws(strsplit(read.dcf("DESCRIPTION", "Suggests"), ",")[[1]])))')

install: deps
	rm -rf $(R_LIB) && mkdir -p $(R_LIB)
	MAKEFLAGS=-j2 R CMD INSTALL --preclean --no-multiarch -l $(R_LIB) . >out/install.log 2>&1 || \
	  { cat out/install.log; exit 1; }

demo: install
	R_LIBS=$(R_LIB) Rscript tools/demo.R

# The suite; if its process dies inside a generated call, the trace names the call.
RUN_SUITE = rm -f $(FUZZ_TRACE); VORKA_FUZZ_TRACE=$(FUZZ_TRACE) Rscript tools/run-tests.R $(R_LIB) || \
  { [ ! -f $(FUZZ_TRACE) ] || { echo "Died inside:"; tail -1 $(FUZZ_TRACE); }; exit 1; }

test: install
	$(RUN_SUITE)

# The suite with its extra tests (VORKA_EXTRA_TESTS=true), which `make test` skips:
# the capability report compiled with sourceCpp() around a failing CUDA query.
check-extra: install
	export VORKA_EXTRA_TESTS=true; $(RUN_SUITE)

# Fails on a failed call, a crash or a hang (the trace names the call) and when
# fewer than FUZZ_MIN_CALLS calls ran. VORKA_FUZZ_ROUTINES=a,b limits the run to
# those routines.
fuzz: install
	rm -f $(FUZZ_TRACE) $(FUZZ_SUMMARY)
	( ulimit -v $(FUZZ_MEMORY_KB) && VORKA_FUZZ_N=$(FUZZ_N) VORKA_FUZZ_SEED=$(FUZZ_SEED) \
	  VORKA_FUZZ_TRACE=$(FUZZ_TRACE) VORKA_FUZZ_SUMMARY=$(FUZZ_SUMMARY) \
	  timeout $(FUZZ_SECONDS) Rscript tools/run-tests.R $(R_LIB) '^robustness$$' ) \
	  >out/fuzz.log 2>&1; status=$$?; tail -1 out/fuzz.log; \
	  [ ! -f $(FUZZ_TRACE) ] || { echo "Died inside (status $$status):"; tail -1 $(FUZZ_TRACE); exit 1; }; \
	  [ $$status -eq 0 ] || { echo "failed: see out/fuzz.log"; exit 1; }
	@awk -v least=$(FUZZ_MIN_CALLS) '{ run += $$3; left += $$4 } END { \
	  printf "fuzz: %d calls run over %d routines, %d left out\n", run, NR, left; \
	  if (run < least) { printf "fuzz: fewer than %d calls\n", least; exit 1 } }' $(FUZZ_SUMMARY)

# The whole suite under memcheck. Fails when the suite does not finish (a crash)
# or when the log holds an invalid access, an uninitialised value or a lost block
# with a frame in VORKA.so. A failed test alone is reported, not fatal: valgrind
# runs x87 long-double arithmetic at double precision, so R's own long-double
# sums (colSums, sum) in the plain-R reference values move in the last bits and a
# comparison of a value that cancels to near zero can fail. qrng's Sobol generator
# keeps arrays of about 2 MB on the stack, which memcheck takes for a stack switch
# and reports on every access unless told that frames that large are real; those
# reports reached memcheck's limit of ten million, after which it reports nothing.
valgrind: install
	rm -f $(FUZZ_TRACE) out/valgrind.log
	VORKA_FUZZ_N=$(VALGRIND_FUZZ_N) VORKA_FUZZ_TRACE=$(FUZZ_TRACE) \
	  R -d "valgrind --error-exitcode=1 --leak-check=full --track-origins=yes --num-callers=40 \
	        --max-stackframe=4194304 --suppressions=tools/valgrind.supp \
	        --log-file=out/valgrind.log" \
	    --vanilla --slave -f tools/run-tests.R --args $(R_LIB) >out/valgrind-tests.log 2>&1; \
	  tail -1 out/valgrind-tests.log; \
	  [ ! -f $(FUZZ_TRACE) ] || { echo "Died inside:"; tail -1 $(FUZZ_TRACE); exit 1; }; \
	  tail -1 out/valgrind-tests.log | grep -Eq '^[0-9]+ passed, [0-9]+ failed' || \
	    { echo "the suite did not finish under valgrind: see out/valgrind-tests.log"; exit 1; }; \
	  tail -1 out/valgrind-tests.log | grep -q ' 0 failed' || \
	    echo "note: tests failed under valgrind, see out/valgrind-tests.log"
	tools/valgrind-check.sh out/valgrind.log

# The package built with AddressSanitizer and UndefinedBehaviorSanitizer into its
# own library, then the whole suite with the ASan runtime preloaded into R. R's
# own allocations are not instrumented and leak by design at exit, so leak
# detection is off here (valgrind covers leaks). Any report aborts R and fails.
# The instrumented objects are removed after the install: `make check` builds from
# the tree and would link them.
sanitize: deps
	rm -rf $(SAN_LIB) && mkdir -p $(SAN_LIB)
	R_MAKEVARS_USER=$(CURDIR)/tools/sanitize.mk MAKEFLAGS=-j2 R CMD INSTALL --preclean --clean --no-test-load \
	  --no-multiarch -l $(SAN_LIB) . >out/sanitize-install.log 2>&1 || \
	  { cat out/sanitize-install.log; exit 1; }
	nm -D $(SAN_LIB)/VORKA/libs/VORKA.so | grep -q __asan_report  # really instrumented
	rm -f $(FUZZ_TRACE)
	LD_PRELOAD=$$(g++ -print-file-name=libasan.so) \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  VORKA_FUZZ_TRACE=$(FUZZ_TRACE) Rscript tools/run-tests.R $(SAN_LIB) \
	    >out/sanitize-tests.log 2>&1; status=$$?; tail -1 out/sanitize-tests.log; \
	  if grep -Eq 'ERROR: AddressSanitizer|runtime error:' out/sanitize-tests.log; then \
	    grep -E -A30 'ERROR: AddressSanitizer|runtime error:' out/sanitize-tests.log | head -60; \
	    [ ! -f $(FUZZ_TRACE) ] || { echo "Died inside:"; tail -1 $(FUZZ_TRACE); }; exit 1; fi; \
	  [ $$status -eq 0 ] || { echo "tests failed: see out/sanitize-tests.log"; exit 1; }
	@echo "sanitize: no AddressSanitizer or UndefinedBehaviorSanitizer reports"

clean:
	rm -rf out src/*.o src/*/*.o src/*.so

# Every C++ file by the committed .clang-format (clang-format 14), in place;
# RcppExports.cpp stays as compileAttributes() writes it.
format:
	find src \( -name '*.h' -o -name '*.cpp' \) ! -name RcppExports.cpp | xargs clang-format -i

# The vignettes rendered from the package in out/lib into out/vignettes, each
# with its time; a quick look before `make check` or `make site`.
vignettes: install
	tools/install-deps.sh $(DOC_DEPS)
	mkdir -p out/vignettes
	for f in vignettes/*.Rmd; do \
	  R_LIBS=$(R_LIB) Rscript -e 'f <- commandArgs(TRUE)[1]; t <- system.time(rmarkdown::render(f, output_dir = "out/vignettes", intermediates_dir = tempdir(), quiet = TRUE))[["elapsed"]]; cat(sprintf("%s: %.1f s\n", f, t))' $$f || exit 1; \
	done

# The pkgdown site (README, reference pages, vignettes) in out/site, built from
# the package in out/lib; the scripts, styles and fonts its pages load come from
# npm (tools/site), so the site needs no CDN. The full log is in out/site.log.
SITE_NODE := tools/site/node_modules/.package-lock.json
site: install $(SITE_NODE)
	tools/install-deps.sh $(DOC_DEPS) pkgdown
	rm -rf out/site
	R_LIBS=$(R_LIB) Rscript -e 'options(pkgdown.internet = FALSE); pkgdown::build_site(preview = FALSE, devel = FALSE, install = FALSE, new_process = FALSE)' \
	  >out/site.log 2>&1 || { tail -40 out/site.log; exit 1; }
	# The README's links to the vignettes' sources and to bench/README.md (shown as
	# the article "Benchmarks") point to their pages on the site.
	sed -i -e 's#href="vignettes/\([A-Za-z0-9_-]*\)\.Rmd#href="articles/\1.html#g' \
	  -e 's#href="bench/README\.\(md\|html\)#href="articles/benchmarks.html#g' out/site/*.html
	node tools/site/vendor.mjs out/site
	@echo "site: out/site/index.html ($$(find out/site -name '*.html' | wc -l) pages)"

# The built site in headless Chromium (Debian's chromium, driven by playwright-core):
# every page loads without a script error or a request to another host, and every
# local link, anchor and image resolves; screenshots in out/site-screenshots.
site-check: site
	tools/install-deps.sh cmd:chromium cmd:python3
	node tools/site/check-site.mjs out/site out/site-screenshots

$(SITE_NODE): tools/site/package-lock.json
	tools/install-deps.sh cmd:node=nodejs cmd:npm
	cd tools/site && npm ci --no-audit --no-fund --silent

# R CMD check --as-cran on the built tarball, vignettes included (several minutes;
# not part of `make test`). Every suggested package is installed first, so that
# the check never looks one up in a repository; the comparison peers among them
# are needed only by the benchmarks. qpdf: --as-cran checks the size of any PDF
# in inst/doc, and warns when it cannot. R CMD build compiles in a copy of the tree
# and links the objects it finds there, stale or instrumented: they are removed.
check: deps
	tools/install-deps.sh $(DOC_DEPS) cmd:qpdf $(SUGGESTS)
	rm -rf out/check && mkdir -p out/check
	find src \( -name '*.o' -o -name '*.so' \) -delete
	cd out/check && MAKEFLAGS=-j2 R CMD build $(CURDIR) >build.log 2>&1 || { cat build.log; exit 1; }
	cd out/check && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FORCE_SUGGESTS_=false \
	  MAKEFLAGS=-j2 R_LIBS=$(R_LIB) \
	  R CMD check --as-cran --no-manual VORKA_*.tar.gz
