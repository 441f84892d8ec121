#!/usr/bin/env bash
# The hardening half of CI, run by .ci/run after the normal build and tests:
# one clang build with AddressSanitizer and UndefinedBehaviorSanitizer (and
# libFuzzer coverage), the whole test suite on it, then every fuzz target
# for a bounded time from its seed corpus in fuzz/corpus/.
#
#   bash scripts/ci-hardening.sh            # everything
#   bash scripts/ci-hardening.sh tests      # build + sanitized tests only
#   bash scripts/ci-hardening.sh fuzz       # build + fuzz runs only
#
# ORVEL_FUZZ_SECONDS (default 60) bounds each fuzz run; ORVEL_HARDENING_DIR
# (default build-hardening) is the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-all}
build=${ORVEL_HARDENING_DIR:-build-hardening}
fuzz_seconds=${ORVEL_FUZZ_SECONDS:-60}
jobs=$(nproc)
fuzzers=(mime_fuzzer attributes_fuzzer mbox_fuzzer maildir_fuzzer storerecords_fuzzer)

# Any finding ends the process with an error: ASan does so by itself, UBSan
# is told to (the build also makes its checks unrecoverable).
export ASAN_OPTIONS=check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# A failed step is reported and the next one still runs, so that one CI run
# shows every finding; the script fails at the end.
failed=()
summary=()
step() {
  local name=$1
  shift
  echo "== $name"
  local start=$SECONDS
  local result=passed
  "$@" || { result=FAILED; failed+=("$name"); }
  echo "== $name: $result, $((SECONDS - start)) s"
}

configure() {
  # Debug: no optimisation compiles about twice as fast, and Q_ASSERT checks
  # too. The benchmarks measure nothing useful here.
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DORVEL_SANITIZE=ON -DORVEL_BUILD_FUZZERS=ON -DORVEL_BUILD_BENCH=OFF &&
    cmake --build "$build" -j "$jobs"
}

# Leak suppressions match any frame of the allocating stack, so the tests
# record whole stacks (Qt is built without frame pointers). That slows every
# allocation, which the fuzz runs cannot afford and do not need.
#
# mainwindowtest is left out here: it drives orvel-mail's real file dialog
# under Xvfb, and at the sanitizers' speed the dialog's name field can miss
# the typed Return, so the test waits for a dialog that never closes. The
# client's code still runs sanitized through the action manager tests; the
# window test runs in the normal suite.
#
# A test that fails is run once more: at several times the normal speed a
# test waiting on another process can run out of its time where the normal
# suite never does. Whatever failed the first time is listed at the end
# either way (with its findings in the log), so a flaky test is seen and
# mended, not hidden; a test that fails twice fails the run.
#
# The whole output stays in $build/sanitized-tests.log; the list of failed
# tests and their findings are printed again at the end of the run, where a
# CI log that keeps only its tail still shows them.
sanitized_tests() {
  local log="$build/sanitized-tests.log"
  local rc=0
  ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0 \
    LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0 \
    ctest --test-dir "$build" --output-on-failure -j "$jobs" -E '^mainwindowtest$' \
    --repeat until-pass:2 2>&1 | tee "$log" || rc=$?
  local retried
  retried=$(grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(Failed|Timeout|Exception|Not Run)' "$log" |
    sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u | tr '\n' ' ')
  if [ -n "$retried" ]; then
    summary+=("sanitized tests that failed a first run: $retried(see $log)")
  fi
  if [ "$rc" -ne 0 ]; then
    summary+=("$(sed -n '/tests passed, .* tests failed/,$p' "$log")")
    summary+=("$(grep -E -B2 -A25 'ERROR: (Address|Leak)Sanitizer|runtime error:|^FAIL!|Subprocess aborted|\*\*\*Timeout' "$log" | tail -n 200)")
  fi
  return "$rc"
}

# New inputs go to a corpus inside the build tree; the seeds in the
# repository are only read.
fuzz_one() {
  local target=$1
  local work="$build/fuzz/corpus/$target"
  local seeds=("fuzz/corpus/$target")
  if [ "$target" = mime_fuzzer ]; then
    seeds+=(tests/data/mime)
  fi
  local log="$build/fuzz/$target.log"
  local rc=0
  mkdir -p "$work" "$build/fuzz/artifacts" || return
  # libFuzzer writes a line per new input; the log keeps them, the CI output
  # gets the final statistics (and the finding, when there is one).
  "$build/fuzz/$target" -max_total_time="$fuzz_seconds" -timeout=25 -malloc_limit_mb=256 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/fuzz/artifacts/$target-" \
    "$work" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    tail -n 120 "$log"
    summary+=("$target: $(grep -m1 -E 'ERROR:|runtime error:|Test unit written' "$log")")
  else
    grep -E '^(Done|stat::)' "$log"
  fi
  return "$rc"
}

fuzz_all() {
  local target
  for target in "${fuzzers[@]}"; do
    step "fuzz $target (${fuzz_seconds} s)" fuzz_one "$target"
  done
}

total=$SECONDS
step "sanitizer build" configure
if [ "${#failed[@]}" -gt 0 ]; then
  exit 1
fi
case "$what" in
  all) step "sanitized tests" sanitized_tests; fuzz_all ;;
  tests) step "sanitized tests" sanitized_tests ;;
  fuzz) fuzz_all ;;
  *) echo "usage: $0 [all|tests|fuzz]" >&2; exit 2 ;;
esac
echo "== hardening total: $((SECONDS - total)) s"
if [ "${#failed[@]}" -eq 0 ] && [ "${#summary[@]}" -gt 0 ]; then
  printf '== note: %s\n' "${summary[@]}"
fi
if [ "${#failed[@]}" -gt 0 ]; then
  if [ "${#summary[@]}" -gt 0 ]; then
    echo "== what failed"
    printf '%s\n' "${summary[@]}"
  fi
  printf '== failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
