#!/usr/bin/python3
"""Regenerates the reference thumbnails in fixtures/.

The test binary writes its photograph-like sources; each is resampled with
Pillow's Lanczos filter, an exact Lanczos-3 independent of this project.

    /usr/bin/python3 tests/imaging/make_reference.py build/tests/thumbnail_test
"""
import os
import pathlib
import subprocess
import sys
import tempfile

from PIL import Image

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
            with Image.open(source) as image:
                thumbnail = image.convert("RGB").resize(SIZE, Image.LANCZOS)
            target = fixtures / (source.stem + ".png")
            thumbnail.save(target, optimize=True)
            print(target.name, target.stat().st_size, "bytes")


if __name__ == "__main__":
    main()
