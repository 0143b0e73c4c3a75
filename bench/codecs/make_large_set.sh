#!/usr/bin/env bash
# Makes a set of large inputs for slotpack-bench from what this machine has, into a folder
# outside the repository: nothing large is committed.
#
#   bash bench/codecs/make_large_set.sh FOLDER [MIB]
#   build/release/bench/codecs/slotpack-bench --pin 2 -b whole -b 64K FOLDER
#
# Each file is MIB MiB (default 32):
#   executable  the largest shared library under /usr/lib (machine code and its tables)
#   source.tar  a tar of the C and C++ headers under /usr/include, in name order
#   records.json, table.csv  generated text with fields that repeat, as logs and exports do
#   image.ppm   a generated uncompressed colour image: smooth shading, edges and sensor noise
#   random      pseudo-random bytes (incompressible)
#   source.tar.xz  the tar above compressed with xz (already compressed; smaller than MIB)
# Everything but the executable and the tar is generated from fixed seeds, so the set is the
# same on every run of one machine.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
    echo "usage: $0 FOLDER [MIB]" >&2
    exit 2
fi
out=$1
mib=${2:-32}
size=$((mib * 1024 * 1024))
mkdir -p "$out"
python=/usr/bin/python3

# Repeats a stream until it is `size` bytes and cuts it there.
fill() { "$python" -c '
import sys
size = int(sys.argv[1])
data = sys.stdin.buffer.read()
if not data: sys.exit("no input")
sys.stdout.buffer.write((data * (size // len(data) + 1))[:size])' "$size"; }

largest=$(find /usr/lib -type f -name '*.so*' -size +1M -printf '%s %p\n' 2>/dev/null |
    sort -n | tail -1 | cut -d' ' -f2-)
if [[ -z $largest ]]; then
    echo "$0: no shared library found under /usr/lib" >&2
    exit 1
fi
fill <"$largest" >"$out/executable"

# head stops reading once it has enough, which ends tar early.
{ tar -C /usr --sort=name --owner=0 --group=0 --numeric-owner --mtime=@0 -cf - include 2>/dev/null ||
    true; } | head -c "$size" | fill >"$out/source.tar"

"$python" - "$out" "$size" <<'EOF'
import json, math, random, sys

out, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(11)
words = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray").split()
cities = ["Berlin", "Lisbon", "Osaka", "Quito", "Nairobi", "Oslo", "Perth", "Tunis"]

def write_text(name, make_line, header=""):
    with open(f"{out}/{name}", "w", encoding="ascii") as f:
        f.write(header)
        written = len(header)
        while written < size:
            line = make_line()
            f.write(line)
            written += len(line)
    with open(f"{out}/{name}", "r+b") as f:
        f.truncate(size)

counter = iter(range(1 << 62))
def record():
    i = next(counter)
    return json.dumps({
        "id": 100000 + i,
        "user": f"{rng.choice(words)}_{rng.randrange(10000)}",
        "city": rng.choice(cities),
        "active": rng.random() < 0.7,
        "score": round(rng.gauss(50, 15), 2),
        "tags": rng.sample(words, rng.randrange(1, 4)),
        "created": f"2026-{rng.randrange(1, 13):02}-{rng.randrange(1, 29):02}T"
                   f"{rng.randrange(24):02}:{rng.randrange(60):02}:{rng.randrange(60):02}Z",
    }) + "\n"
write_text("records.json", record)

def row():
    i = next(counter)
    return (f"{i},{rng.choice(cities)},{rng.randrange(1, 500)},{rng.random() * 1000:.3f},"
            f"{rng.choice(words)} {rng.choice(words)},{'yes' if rng.random() < 0.5 else 'no'}\n")
write_text("table.csv", row, "row,city,quantity,price,label,paid\n")

# An image: width chosen so that the file is about `size` bytes.
width = 4096
height = max(1, (size - 20) // (width * 3))
header = f"P6\n{width} {height}\n255\n".encode()
circles = [(rng.randrange(width), rng.randrange(height), rng.randrange(50, 600),
            [rng.randrange(256) for _ in range(3)]) for _ in range(40)]
with open(f"{out}/image.ppm", "wb") as f:
    f.write(header)
    noise = bytes(rng.randrange(7) for _ in range(1 << 16))
    k = 0
    for y in range(height):
        base = [int(128 + 100 * math.sin((x + y) / 700.0)) for x in range(0, width, 64)]
        line = bytearray(width * 3)
        hits = [c for c in circles if abs(y - c[1]) < c[2]]
        for x in range(width):
            v = base[x >> 6]
            r, g, b = v, (v + y // 16) & 255, (255 - v)
            for cx, cy, cr, col in hits:
                if (x - cx) ** 2 + (y - cy) ** 2 < cr * cr:
                    r, g, b = col
            n = noise[k & 0xFFFF]; k += 7
            line[3 * x] = min(255, r + n)
            line[3 * x + 1] = min(255, g + n)
            line[3 * x + 2] = min(255, b + n)
        f.write(line)

with open(f"{out}/random", "wb") as f:
    f.write(random.Random(7).randbytes(size))
EOF

xz -1 -T1 -c "$out/source.tar" >"$out/source.tar.xz"
ls -l "$out"
