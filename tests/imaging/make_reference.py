#!/usr/bin/python3
"""Regenerates the reference thumbnails in fixtures/.

The test binary writes its photograph-like sources; each is resampled with
Pillow's Lanczos filter, an exact Lanczos-3 independent of this project.

    /usr/bin/python3 tests/imaging/make_reference.py build/tests/thumbnail_test
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

from PIL import Image

# The thumbnail size, unless the source's name ends with another (_300x200:
# a desktop at twice 96 dpi).
SIZE = (150, 100)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    test_binary = sys.argv[1]
    fixtures = pathlib.Path(__file__).resolve().parent / "fixtures"
    with tempfile.TemporaryDirectory() as sources:
        env = dict(os.environ, NR_IMAGING_WRITE_SOURCES=sources)
        subprocess.run([test_binary, "--gtest_filter=*ScalingQuality*"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        written = sorted(pathlib.Path(sources).iterdir())
        if not written:
            sys.exit("the test binary wrote no sources")
        for source in written:
            size = SIZE
            named = re.search(r"_(\d+)x(\d+)$", source.stem)
            if named:
                size = (int(named.group(1)), int(named.group(2)))
            with Image.open(source) as image:
                thumbnail = image.convert("RGB").resize(size, Image.LANCZOS)
            target = fixtures / (source.stem + ".png")
            thumbnail.save(target, optimize=True)
            print(target.name, target.stat().st_size, "bytes")


if __name__ == "__main__":
    main()
