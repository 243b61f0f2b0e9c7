#!/usr/bin/env bash
# The manual pages as built (gzipped) render without a single warning, both through man
# (as lintian runs it) and through groff with every warning on.
#   tests/man_test.sh PAGE.gz...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 PAGE.gz..." >&2; exit 2; }
status=0
for page in "$@"; do
  [ -s "$page" ] || { echo "man: no page $page" >&2; status=1; continue; }
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
             man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null || echo "man failed")
  warnings+=${warnings:+; }$(zcat "$page" | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1 || echo "groff failed")
  if [ -n "$warnings" ]; then
    echo "man: $(basename "$page"): $(tr '\n' ' ' <<<"$warnings")" >&2
    status=1
  fi
done
exit $status
