#!/usr/bin/python3
"""Times Pillow on the thumbnail job, for comparison with bench_thumbnail.

    pillow_thumbnail.py FILE...

For each FILE: decode from memory, convert to RGB, Lanczos resize to
150 x 100, repeated for about half a second. Prints one line
"<best ms> <median ms> <FILE>" and writes the result to FILE.pillow.png,
which is also the exact Lanczos-3 reference.
"""
import io
import sys
import time
from statistics import median

from PIL import Image

SIZE = (150, 100)
MIN_RUNS = 3
MAX_RUNS = 100
MIN_SECONDS = 0.5


def thumbnail(data):
    return Image.open(io.BytesIO(data)).convert("RGB").resize(SIZE, Image.LANCZOS)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        thumbnail(data).save(path + ".pillow.png")  # also warms up
        times = []
        start = time.perf_counter()
        while len(times) < MIN_RUNS or (len(times) < MAX_RUNS and time.perf_counter() - start < MIN_SECONDS):
            t = time.perf_counter()
            thumbnail(data)
            times.append(time.perf_counter() - t)
        print(f"{min(times) * 1000:.3f} {median(times) * 1000:.3f} {path}", flush=True)


if __name__ == "__main__":
    main()
