#!/usr/bin/env bash
# The table of slotpack's levels beside its peers: slotpack-bench runs REPEATS times over the
# inputs, on one pinned CPU, each run measuring every codec in turn; each figure is the median
# over the runs of the run's own (median) figure, and the ratios to Snappy and to level 1 are
# taken within each run before the median, so that a machine that drifts between runs moves
# them little. The spread column gives the smallest and largest of the runs' decompression
# ratios to level 1: the noise.
#
# usage: bench/codecs/levels.sh [-n REPEATS] [--pin CPU] [-b SIZE] [-c CODECS] [--tsv FILE] [-- BENCH-OPTIONS --] INPUT...
#   e.g. bench/codecs/levels.sh -n 3 --pin 3 FOLDER/{executable,image.ppm,records.json,...}
# -c names the codecs (default: every level, with and without fast decode, and the peers);
# slotpack (level 1) and snappy must be among them. Writes a Markdown table to standard output;
# the runs' TSV files stay in $LEVELS_TSV_DIR when that is set. --tsv writes the medians as
# aggregate rows in slotpack-bench's columns, for bench/codecs/chart.sh. -n 0 with
# $LEVELS_TSV_DIR makes the table of runs made before.
set -euo pipefail
cd "$(dirname "$0")/../.."

repeats=3
pin=2
block=whole
codecs=
tsv_out=
extra=()
while [ $# -gt 0 ]; do
  case $1 in
    -n) repeats=$2; shift 2 ;;
    --pin) pin=$2; shift 2 ;;
    -b) block=$2; shift 2 ;;
    -c) codecs=$2; shift 2 ;;
    --tsv) tsv_out=$2; shift 2 ;;
    --) shift; while [ $# -gt 0 ] && [ "$1" != "--" ]; do extra+=("$1"); shift; done; shift || true ;;
    -h|--help) sed -n 's/^# usage: //p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { sed -n 's/^# usage: //p' "$0" >&2; exit 2; }

bench=build/release/bench/codecs/slotpack-bench
[ -x "$bench" ] || { echo "levels.sh: build $bench first (cmake --build --preset release)" >&2; exit 1; }
if [ -z "$codecs" ]; then
  codecs=slotpack
  for level in 2 3 4 5 6 7 8 9; do codecs+=,slotpack-$level; done
  for level in 1 2 3 4 5 6 7 8 9; do codecs+=,slotpack-${level}fd; done
  codecs+=,snappy,lz4,lz4hc-9,zstd-1
fi

dir=${LEVELS_TSV_DIR:-$(mktemp -d)}
[ -n "${LEVELS_TSV_DIR:-}" ] || trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir"
for run in $(seq "$repeats"); do
  "$bench" --pin "$pin" -b "$block" -c "$codecs" "${extra[@]}" --tsv "$dir/run$run.tsv" "$@" >/dev/null
done

# Per run: the aggregate row of each codec. Then per codec the medians over the runs.
awk -F'\t' -v tsv_out="$tsv_out" -v block="$block" '
  function median(list,    n, a, i, j, t) {
    n = split(list, a, " ")
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function low(list,    n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] < m) m = a[i]; return m }
  function high(list,    n, a, i, m) { n = split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] > m) m = a[i]; return m }
  FNR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; run++; next }
  $col["kind"] == "total" && $col["status"] == "ok" {
    c = $col["codec"]
    if (!(c in seen)) { seen[c] = 1; order[++codecs] = c; label[c] = $col["label"] }
    ratio[c] = $col["ratio_percent"]
    comp[run, c] = $col["compress_median_mbs"]; decomp[run, c] = $col["decompress_median_mbs"]
  }
  END {
    for (r = 1; r <= run; r++) for (i = 1; i <= codecs; i++) {
      c = order[i]
      cs[c] = cs[c] " " comp[r, c]; ds[c] = ds[c] " " decomp[r, c]
      if (("snappy") in seen) dsn[c] = dsn[c] " " decomp[r, c] / decomp[r, "snappy"]
      cl[c] = cl[c] " " comp[r, c] / comp[r, "slotpack"]
      dl[c] = dl[c] " " decomp[r, c] / decomp[r, "slotpack"]
    }
    print "| codec | ratio | compress MB/s | decompress MB/s | decompress ×Snappy | compress ×level 1 | decompress ×level 1 | spread of decompress ×level 1 |"
    print "|:--|--:|--:|--:|--:|--:|--:|--:|"
    for (i = 1; i <= codecs; i++) {
      c = order[i]
      printf "| %s | %.2f%% | %.0f | %.0f | %s | %.2f | %.2f | %.2f-%.2f |\n", label[c], ratio[c],
        median(cs[c]), median(ds[c]), (("snappy") in seen) ? sprintf("%.2f", median(dsn[c])) : "-",
        median(cl[c]), median(dl[c]), low(dl[c]), high(dl[c])
    }
    printf "\n%d runs, one pinned CPU; figures are medians over the runs.\n", run
    if (tsv_out != "") {
      print "kind\tblock_size\tcodec\tlabel\tratio_percent\tcompress_best_mbs\tdecompress_best_mbs\tstatus" > tsv_out
      for (i = 1; i <= codecs; i++) {
        c = order[i]
        printf "total\t%s\t%s\t%s\t%s\t%.1f\t%.1f\tok\n", block, c, label[c], ratio[c],
          median(cs[c]), median(ds[c]) > tsv_out
      }
    }
  }' "$dir"/run*.tsv
