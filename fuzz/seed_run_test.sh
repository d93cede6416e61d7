#!/usr/bin/env bash
# scripts/fuzz --seeds over a scratch copy of the build files with two
# targets: one that builds, one that clang refuses. The seed run must fail and
# name the broken target, and still pass when only the good one is asked for.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/scripts" "$scratch/fuzz"
cp -r "$root/CMakeLists.txt" "$root/cmake" "$scratch/"
cp "$root/scripts/fuzz" "$scratch/scripts/"
cp "$root/fuzz/CMakeLists.txt" "$scratch/fuzz/"

cat >"$scratch/fuzz/good.cpp" <<'EOF'
#include <cstddef>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }
EOF
# A default argument naming its own parameter: GCC takes it, clang does not.
cat >"$scratch/fuzz/broken.cpp" <<'EOF'
#include <cstddef>
#include <cstdint>
int limits() { return 1; }
int use(int limits = limits()) { return limits; }
extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return use(); }
EOF
# No library: the copy has none.
: >"$scratch/fuzz/good.libs"
: >"$scratch/fuzz/broken.libs"

fail() {
  echo "$1"
  echo "--- output:"
  cat "$scratch/out"
  exit 1
}

if "$scratch/scripts/fuzz" --seeds >"$scratch/out" 2>&1; then
  fail "the seed run passed although fuzz/broken.cpp does not build"
fi
grep -q '^fuzz broken: FAILED' "$scratch/out" || fail "the seed run does not name the broken target"
grep -q '^fuzz good: 1 seeds ok' "$scratch/out" || fail "the good target did not run over its seeds"
grep -q '1 passed, 1 failed' "$scratch/out" || fail "the seed run's count is wrong"

"$scratch/scripts/fuzz" --seeds good >"$scratch/out" 2>&1 || fail "the seed run of the good target alone failed"
echo "ok"
