# Entry points: `make demo` runs the demo, `make test` builds the package into a
# fresh library and runs the test suite. Both install what they need first.
R_LIB := $(CURDIR)/out/lib


.PHONY: demo test install deps check clean

deps:
	tools/install-deps.sh Rcpp RcppArmadillo testthat qrng

install: deps
	rm -rf $(R_LIB) && mkdir -p $(R_LIB)
	MAKEFLAGS=-j2 R CMD INSTALL --preclean --no-multiarch -l $(R_LIB) . >out/install.log 2>&1 || \
	  { cat out/install.log; exit 1; }

demo: install
	R_LIBS=$(R_LIB) Rscript tools/demo.R

test: install
	Rscript tools/run-tests.R $(R_LIB)

clean:
	rm -rf out src/*.o src/*.so

# R CMD check --as-cran on the built tarball (about 5 minutes; not part of `make test`).
check: deps
	rm -rf out/check && mkdir -p out/check
	cd out/check && R CMD build --no-build-vignettes $(CURDIR) >build.log 2>&1 || { cat build.log; exit 1; }
	cd out/check && _R_CHECK_CRAN_INCOMING_REMOTE_=false MAKEFLAGS=-j2 R_LIBS=$(R_LIB) \
	  R CMD check --as-cran --no-manual VORKA_*.tar.gz
