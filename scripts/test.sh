#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds the engine
# libraries and their tests again with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the unit tests and one end-to-end calibration under them.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

jobs=$(nproc)
stamp() { date +%s; }
t0=$(stamp)

# 1. Release build of everything, all tests (OpenGL tests need an X display: Xvfb).
# -noreset: by default the X server resets whenever its last client leaves and drops every
# connection that arrives meanwhile, so a test starting just as another ends could not open the
# display (here 1-4 % of connections made one after another failed, and over half of those
# made by four processes at once).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
t1=$(stamp)
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  ctest --test-dir build --output-on-failure --no-tests=error -j"$jobs" --timeout 900
t2=$(stamp)

# 2. Sanitizer build of the non-GUI libraries and their tests.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSV_SANITIZE=ON \
  -DSV_BUILD_GUI=OFF -DSV_BUILD_BENCH=OFF -DSV_BUILD_TOOLS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
t3=$(stamp)
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$jobs" --timeout 1800 -L unit
# One end-to-end calibration (label sanitizer): the solver runs many times slower under the
# sanitizers.
ctest --test-dir build-asan --output-on-failure --no-tests=error --timeout 1800 -L sanitizer
t4=$(stamp)

echo "test.sh: build $((t1 - t0)) s, tests $((t2 - t1)) s, sanitizer build $((t3 - t2)) s, sanitizer tests $((t4 - t3)) s"
