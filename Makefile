# rpgcore's front door. `make demo` runs the demo game, `make test` the suite.
# Each target installs what it needs first (make deps), so both work on a
# fresh Debian 12 machine.

JOBS    ?= $(shell nproc)
# CI turns warnings into errors; locally they stay warnings.
WERROR  ?= $(if $(CI),ON,OFF)
CMAKE_COMMON = -G Ninja -DRPGCORE_WERROR=$(WERROR)
CTEST   = ctest --output-on-failure -j $(JOBS)

.PHONY: all deps build test demo bench fuzz asan gif-sweep format clean

all: build

deps:
	@./tools/deps.sh

build/build.ninja:
	cmake -S . -B build $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

build: deps build/build.ninja
	cmake --build build -j $(JOBS)

test: build
	cd build && $(CTEST)

# The demo game: its scripts are packed into build/demo/Script.pkg, then it
# runs in a window when a display is there, otherwise headless for a few
# seconds of frames, leaving a screenshot behind.
demo: build
	@mkdir -p build/demo && ./build/rpgcore pack scripts build/demo/Script.pkg demo/game/src >/dev/null
	@cp -r demo/assets build/demo/
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  ./build/rpgcore run build/demo; \
	else \
	  ./build/rpgcore run --headless --frames 180 --fixed-dt 0.016667 --screenshot build/demo.png build/demo; \
	fi

build-asan/build.ninja:
	cmake -S . -B build-asan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DRPGCORE_SANITIZE=ON \
	  -DRPGCORE_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
# Leak checking is off: the embedded interpreter keeps its arenas to the end.
asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 RPGCORE_SANITIZED=1 $(CTEST)

build-bench/build.ninja:
	cmake -S . -B build-bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release

# Each benchmark prints its figures beside its peer's, measured in one run.
bench: deps build-bench/build.ninja
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b || exit 1; done

build-fuzz/build.ninja:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DRPGCORE_FUZZ=ON -DRPGCORE_SANITIZE=ON -DRPGCORE_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"

# Every fuzz target for FUZZ_SECONDS on its seed corpus (new inputs go to a
# scratch folder, so the committed corpus only changes by hand).
FUZZ_SECONDS ?= 30
fuzz: deps build-fuzz/build.ninja
	cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  n=$${f##*/fuzz_}; mkdir -p build-fuzz/corpus/$$n; \
	  echo "== fuzz $$n ($(FUZZ_SECONDS)s)"; \
	  ASAN_OPTIONS=detect_leaks=0 $$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    build-fuzz/corpus/$$n $$( [ -d fuzz/corpus/$$n ] && echo fuzz/corpus/$$n ) || exit 1; \
	done

# Optional: the GIF decoder against giflib over every GIF file below
# GIF_SWEEP_ROOT (the whole machine by default). The suite itself reads only
# the project's own files.
GIF_SWEEP_ROOT ?= /
gif-sweep: build
	RPGCORE_GIF_SWEEP_ROOT=$(GIF_SWEEP_ROOT) ./build/tests/test_sprite --gtest_also_run_disabled_tests \
	  --gtest_filter=GifDifferential.DISABLED_FilesOnThisMachineMatchGiflib

# The house style (.clang-format) over every C++ file but the generated tables.
format:
	git ls-files '*.cpp' '*.h' '*.c' | grep -v '^src/text/TextTables.cpp$$' | xargs clang-format -i

clean:
	rm -rf build build-asan build-bench build-fuzz
