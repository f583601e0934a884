#!/usr/bin/env bash
# Checks every tracked C++ file against .clang-format with clang-format 14; a
# line off the style fails with its file and line.  To fix the files in place:
#   bash scripts/check_format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
mode=(--dry-run --Werror)
if [ "${1:-}" = "--fix" ]; then mode=(-i); fi
git ls-files -z '*.cpp' '*.hpp' '*.h' | xargs -0 clang-format-14 "${mode[@]}"
