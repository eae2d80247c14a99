#!/usr/bin/python3
"""Times Pillow on the thumbnail job, for comparison with bench_thumbnail.

    pillow_thumbnail.py FILE...

For each FILE: decode from memory, convert to RGB, Lanczos resize to
150 x 100. Prints one line "<median wall ms> <median CPU ms> <FILE>" and
writes the result to FILE.pillow.png, which is also the exact Lanczos-3
reference.
"""
import io
import sys
import time
from statistics import median

from PIL import Image

SIZE = (150, 100)
MIN_RUNS = 5
MAX_RUNS = 200
MIN_SECONDS = 1.0


def thumbnail(data):
    return Image.open(io.BytesIO(data)).convert("RGB").resize(SIZE, Image.LANCZOS)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            data = f.read()
        thumbnail(data).save(path + ".pillow.png")  # also warms up
        wall = []
        cpu = []
        start = time.perf_counter()
        while len(wall) < MIN_RUNS or (len(wall) < MAX_RUNS and time.perf_counter() - start < MIN_SECONDS):
            t = time.perf_counter()
            c = time.process_time()
            thumbnail(data)
            cpu.append(time.process_time() - c)
            wall.append(time.perf_counter() - t)
        print(f"{median(wall) * 1000:.3f} {median(cpu) * 1000:.3f} {path}", flush=True)


if __name__ == "__main__":
    main()
