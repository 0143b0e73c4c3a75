#!/usr/bin/env bash
# Renders the aggregate rows of a slotpack-bench TSV file as an SVG chart: compression and
# decompression speed (best run) against ratio, one panel each.
# memcpy is left out: at 100% and tens of GB/s it would flatten the rest.
#
# usage: bench/codecs/chart.sh RESULTS.tsv [OUTPUT.svg]     (default output: docs/benchmark.svg)
# Needs gnuplot; on Debian: bash scripts/setup.sh gnuplot-nox
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  sed -n 's/^# usage: //p' "$0" >&2
  exit 2
fi
results=$1
output=${2:-docs/benchmark.svg}
command -v gnuplot >/dev/null || { echo "chart.sh: needs gnuplot (bash scripts/setup.sh gnuplot-nox)" >&2; exit 1; }

data=$(mktemp)
trap 'rm -f "$data"' EXIT
# Columns by name, so that added columns do not break the chart.
awk -F'\t' -v OFS='\t' '
  NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
  $col["kind"] == "total" && $col["status"] == "ok" && $col["codec"] != "memcpy" {
    print $col["block_size"], $col["codec"], $col["ratio_percent"],
          $col["compress_best_mbs"], $col["decompress_best_mbs"]
  }' "$results" > "$data"
[ -s "$data" ] || { echo "chart.sh: no aggregate rows in $results" >&2; exit 1; }
blocks=$(cut -f1 "$data" | awk '!seen[$0]++' | tr '\n' ' ')
codecs=$(cut -f2 "$data" | awk '!seen[$0]++' | tr '\n' ' ')
first=${blocks%% *}
blocks_rest=${blocks#"$first "}
legend="filled: ${first/whole/whole files}"
for b in $blocks_rest; do legend="$legend, open: $b blocks"; done

mkdir -p "$(dirname "$output")"
# One colour per codec, named in the key; filled points for the first block size, open ones
# for the others.
gnuplot <<GNUPLOT
set terminal svg size 1250,480 dynamic noenhanced font "sans,12" background "white"
set output "$output"
set datafile separator "\t"
blocks = "$blocks"
codecs = "$codecs"
set multiplot layout 1,2 title "slotpack-bench: aggregate over all inputs, one core, best run ($legend)"
set logscale y
set grid xtics ytics mytics
set key outside right top vertical samplen 1
set xlabel "compressed size, % of original (left is smaller)"
set offsets 2, 2, 0, 0
point(j) = j == 1 ? 7 : 6
show(j, c) = j == 1 ? c : ""
set ylabel "compression MB/s"
plot for [i=1:words(codecs)] for [j=1:words(blocks)] "$data" \
       using 3:(strcol(2) eq word(codecs, i) && strcol(1) eq word(blocks, j) ? \$4 : NaN) \
       with points linecolor i pointtype point(j) pointsize 1.3 title show(j, word(codecs, i))
set ylabel "decompression MB/s"
plot for [i=1:words(codecs)] for [j=1:words(blocks)] "$data" \
       using 3:(strcol(2) eq word(codecs, i) && strcol(1) eq word(blocks, j) ? \$5 : NaN) \
       with points linecolor i pointtype point(j) pointsize 1.3 title show(j, word(codecs, i))
unset multiplot
GNUPLOT
echo "chart.sh: wrote $output" >&2
