#!/usr/bin/env bash
# Renders the aggregate rows of a slotpack-bench TSV file as an SVG chart: compression and
# decompression speed (best run) against ratio, one panel each, one series per block size;
# the points of the first block size carry the codec names.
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
    # The checked decoder shares the ratio of its trusting twin: its label goes below the point.
    lift = $col["codec"] ~ /-checked$/ ? 0.9 : 1.0
    print $col["block_size"], "\"" $col["codec"] "\"", $col["ratio_percent"],
          $col["compress_best_mbs"], $col["decompress_best_mbs"], lift
  }' "$results" > "$data"
[ -s "$data" ] || { echo "chart.sh: no aggregate rows in $results" >&2; exit 1; }
blocks=$(cut -f1 "$data" | awk '!seen[$0]++' | tr '\n' ' ')
first=${blocks%% *}

mkdir -p "$(dirname "$output")"
gnuplot <<GNUPLOT
set terminal svg size 1100,480 dynamic noenhanced font "sans,12" background "white"
set output "$output"
set datafile separator "\t"
blocks = "$blocks"
first = "$first"
name(b) = b eq "whole" ? "whole files" : b . " blocks"
set multiplot layout 1,2 title "slotpack-bench: aggregate over all inputs, one core, best run"
set logscale y
set grid xtics ytics mytics
set key top left
set xlabel "compressed size, % of original (left is smaller)"
set offsets 2, 9, 0, 0
set ylabel "compression MB/s"
plot for [i=1:words(blocks)] "$data" using 3:(strcol(1) eq word(blocks, i) ? \$4 : NaN) \
       with points pointtype (i == 1 ? 7 : 6) pointsize 1.2 title name(word(blocks, i)), \
     "$data" using 3:(strcol(1) eq first ? \$4 * \$6 : NaN):2 with labels left offset 1,0 font ",10" notitle
set ylabel "decompression MB/s"
plot for [i=1:words(blocks)] "$data" using 3:(strcol(1) eq word(blocks, i) ? \$5 : NaN) \
       with points pointtype (i == 1 ? 7 : 6) pointsize 1.2 title name(word(blocks, i)), \
     "$data" using 3:(strcol(1) eq first ? \$5 * \$6 : NaN):2 with labels left offset 1,0 font ",10" notitle
unset multiplot
GNUPLOT
echo "chart.sh: wrote $output" >&2
