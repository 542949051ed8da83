#!/usr/bin/env bash
# Fails when a tracked C++ source differs from what clang-format makes of it with the house
# .clang-format. Run with --fix to rewrite the files in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -d '' files < <(git ls-files -z -- '*.h' '*.hxx' '*.cxx' '*.c')
if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format -i
  exit 0
fi
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format --dry-run 2>&1 |
  sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "These files differ from the house format (bash scripts/check-format.sh --fix rewrites them):"
  echo "$bad"
  exit 1
fi
echo "Format: ${#files[@]} files as clang-format writes them."
