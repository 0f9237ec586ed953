#!/usr/bin/env bash
# Runs a fuzz target for a bounded time from the seed corpus, keeping what it finds out of the
# source tree. usage: run.sh TARGET CORPUS SECONDS
set -euo pipefail
target=$1 corpus=$2 seconds=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$target" -max_total_time="$seconds" -timeout=10 -max_len=600 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" "$corpus"
