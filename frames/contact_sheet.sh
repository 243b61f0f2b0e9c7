#!/bin/sh
# Writes a contact sheet of the 36 frame bitmaps at twice their size, six a row, each
# labelled with its image holder, for looking the drawings over.
# Usage: contact_sheet.sh OSMINDEL_FRAMES_TOOL OUT.png
set -eu
if [ $# -ne 2 ]; then
  echo "usage: contact_sheet.sh OSMINDEL_FRAMES_TOOL OUT.png" >&2
  exit 2
fi
tool=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$work"
files=""
for i in $(seq 1 36); do files="$files $work/Image$i.bmp"; done
# shellcheck disable=SC2086
montage -label '%t' $files -filter point -resize 200% -tile 6x -geometry +6+6 \
  -bordercolor gray60 -border 1 -background gray85 "$out"
