# The commands a user types. Everything real happens in CMake; these targets
# only pick the build folder and the flags.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE ?= cmake
# cmake drives make; keep the nested make from announcing every folder.
QUIET := -- --no-print-directory
# The release build takes clang++ where it is installed: its code for the
# block coder's per-run paths runs about 8% faster than g++'s. The other
# builds keep the default compiler, so both compilers build every source and
# the 32-bit build's comparison checks one against the other.
RELEASE_CXX ?= $(shell command -v clang++ >/dev/null 2>&1 && echo clang++ || echo c++)

.PHONY: all deps build demo test test-asan test-tsan test32 test-debian bench fuzz fuzz-smoke clean install uninstall

# make install PREFIX=/usr DESTDIR=/tmp/stage
PREFIX ?= /usr/local
DESTDIR ?=

all: build

build:
	@$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(RELEASE_CXX) >/dev/null
	@$(CMAKE) --build build -j $(JOBS) $(QUIET)

# The two programs and the WAV generator alone, in a folder of their own
# configured without the test suites, so that a machine without GoogleTest
# runs it too; the compiler's chatter goes to a log shown only on failure.
demo:
	@$(CMAKE) -S . -B build-demo -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(RELEASE_CXX) \
		-DBUILD_TESTS=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
	@$(CMAKE) --build build-demo -j $(JOBS) --target qelp vlx vlx_demo_wav $(QUIET) \
		>build-demo/build.log 2>&1 || { cat build-demo/build.log; exit 1; }
	@bash scripts/demo.sh build-demo

# The Debian packages the tests use, installed when run as root.
deps:
	@bash scripts/install_test_deps.sh

# The packages come first: the build finds the optional parts from them.
test: deps
	@$(MAKE) --no-print-directory build
	@cd build && ctest --output-on-failure -j $(JOBS)

test-asan:
	@$(CMAKE) -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON >/dev/null
	@$(CMAKE) --build build-asan -j $(JOBS) $(QUIET)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)

# Everything under ThreadSanitizer: the qelp library's tests (two contexts
# on two threads among them) with the example built on it, and the tests
# labelled tsan, which run vlx's frames and qelp's blocks on worker
# threads.
test-tsan:
	@$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTSAN=ON >/dev/null
	@$(CMAKE) --build build-tsan -j $(JOBS) $(QUIET)
	@cd build-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:exitcode=66 \
		ctest --output-on-failure -j $(JOBS) -L 'qelp_library|tsan'

# The Debian packages: built from a copy of the tree, installed with dpkg -i,
# used and removed again. Needs root; takes a few minutes.
test-debian: deps
	@$(CMAKE) -S . -B build-debian -DCMAKE_BUILD_TYPE=Release -DTEST_DEBIAN=ON \
		-DBUILD_BENCHMARKS=OFF >/dev/null
	@cd build-debian && JOBS=$(JOBS) ctest --output-on-failure -L debian

clean:
	rm -rf build build-asan build-*

# CMake's install rules do the work. The staging folder of the last install
# is remembered, so that a plain make uninstall removes what it wrote.
# A build folder of its own, without the tests, so that installing needs
# only a compiler and CMake.
install:
	@$(CMAKE) -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(RELEASE_CXX) \
		-DBUILD_TESTS=OFF -DBUILD_BENCHMARKS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@$(CMAKE) --build build-install -j $(JOBS) $(QUIET)
	@DESTDIR="$(abspath $(DESTDIR))" $(CMAKE) --install build-install
	@printf '%s\n' "$(abspath $(DESTDIR))" >build-install/install_destdir

uninstall:
	@$(CMAKE) -DMANIFEST=build-install/install_manifest.txt \
		-DDESTDIR="$(if $(DESTDIR),$(abspath $(DESTDIR)),$(shell cat build-install/install_destdir 2>/dev/null))" \
		-P cmake/uninstall.cmake

bench: build
	@bash bench/bench.sh $(CURDIR)/build

# The whole suite built for 32-bit x86, the formats' home platform.
test32: build
	@bash scripts/install_m32.sh
	@$(CMAKE) -S . -B build-m32 -DCMAKE_BUILD_TYPE=Release -DM32=ON >/dev/null
	@$(CMAKE) --build build-m32 -j $(JOBS) $(QUIET)
	@cd build-m32 && ctest --output-on-failure -j $(JOBS)
	@bash scripts/compare_builds.sh build build-m32

# FUZZ_SECONDS=600 make fuzz for a longer run.
fuzz:
	@bash scripts/fuzz.sh

# Every fuzz target for a short while (30 s each unless FUZZ_SECONDS says
# otherwise), as continuous integration runs them.
fuzz-smoke:
	@FUZZ_SECONDS=$${FUZZ_SECONDS:-30} bash scripts/fuzz.sh
