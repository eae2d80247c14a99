#!/usr/bin/python3
"""Offline demo: serves sample feeds and pictures from 127.0.0.1 and starts
the reader on them in a temporary directory.

Usage: offline_demo.py READER_BINARY [--screenshot OUT.png]
The feeds and pictures are made here, at start, so nothing leaves the machine.
"""
import functools
import http.server
import math
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
from xml.sax.saxutils import escape

from PIL import Image, ImageDraw

FEEDS = [
    {
        "name": "harbour",
        "kind": "rss",
        "title": "Harbour Town Gazette",
        "description": "Local news from the quays, the market and the town hall.",
        "items": [
            ("Ferry timetable changes for the winter season",
             "<p>The <b>morning ferry</b> will leave twenty minutes earlier from Monday.</p>",
             "editor@harbour.example", (40, 90, 160)),
            ("Fish market reopens after renovation",
             "Stalls are back under a new roof &amp; the old clock tower is lit again.",
             "m.lind@harbour.example", (200, 120, 40)),
            ("Council approves the new cycle path",
             "The path will run along the sea wall, linking the north beach with the old town.",
             None, (60, 160, 90)),
            ("Lighthouse open to visitors this weekend",
             "Guided tours every hour; the stairs have 212 steps.",
             "tours@harbour.example", (220, 200, 60)),
            ("Storm warning lifted",
             "Wind speeds have fallen and the harbour is open to all boats again.",
             "weather@harbour.example", (120, 120, 200)),
        ],
    },
    {
        "name": "science",
        "kind": "atom",
        "title": "Science Notes",
        "description": "Short notes on long questions.",
        "items": [
            ("Why the sky is blue, in one picture",
             "Scattering favours short wavelengths; the rest is geometry.", "A. Rivera", (70, 130, 220)),
            ("A new way to count trees from orbit",
             "Shadows turn out to be easier to count than crowns.", "K. Osei", (40, 140, 60)),
            ("Measuring the coastline again",
             "The answer depends on the ruler, as it always did.", "L. Chen", (180, 90, 140)),
        ],
    },
    {
        "name": "kitchen",
        "kind": "rss-feed-image",
        "title": "The Weekly Kitchen",
        "description": "One recipe a week, tested twice.",
        "items": [
            ("Slow-roasted tomatoes", "Three hours, low heat, a little thyme.", "cook@kitchen.example", None),
            ("Rye bread without a mixer", "Wet hands, a bowl, and patience overnight.", None, None),
        ],
    },
]


def draw_picture(path, colour, seed, size=(480, 320)):
    rng = random.Random(seed)
    image = Image.new("RGB", size, colour)
    draw = ImageDraw.Draw(image)
    w, h = size
    for y in range(h):
        shade = int(60 * y / h)
        draw.line([(0, y), (w, y)], fill=tuple(max(0, c - shade) for c in colour))
    for _ in range(6):
        r = rng.randint(20, 90)
        x, y = rng.randint(0, w), rng.randint(0, h)
        light = tuple(min(255, c + rng.randint(40, 110)) for c in colour)
        draw.ellipse([x - r, y - r, x + r, y + r], fill=light)
    draw.polygon([(0, h), (w * 0.3, h * 0.55), (w * 0.6, h), ], fill=(30, 40, 50))
    draw.polygon([(w * 0.4, h), (w * 0.75, h * 0.4), (w, h * 0.8), (w, h)], fill=(45, 55, 65))
    cx, cy = w * 0.8, h * 0.22
    for k in range(12):
        a = k * math.pi / 6
        draw.line([(cx, cy), (cx + 40 * math.cos(a), cy + 40 * math.sin(a))], fill=(255, 230, 120), width=3)
    draw.ellipse([cx - 18, cy - 18, cx + 18, cy + 18], fill=(255, 220, 80))
    image.save(path, quality=88)


def rss_document(feed, base):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<rss version="2.0"><channel>',
           f"<title>{escape(feed['title'])}</title>",
           f"<link>{base}/</link>",
           f"<description>{escape(feed['description'])}</description>"]
    if feed["kind"] == "rss-feed-image":
        out.append(f"<image><url>{base}/img/{feed['name']}-logo.jpg</url>"
                   f"<title>{escape(feed['title'])}</title><link>{base}/</link></image>")
    for i, (title, summary, author, colour) in enumerate(feed["items"]):
        out.append("<item>")
        out.append(f"<title>{escape(title)}</title><link>{base}/{feed['name']}/{i}.html</link>")
        out.append(f"<description>{escape(summary)}</description>")
        if author:
            out.append(f"<author>{escape(author)}</author>")
        out.append(f"<pubDate>Tue, 1{i} Mar 2021 08:30:00 GMT</pubDate>")
        if colour:
            out.append(f'<enclosure url="{base}/img/{feed["name"]}-{i}.jpg" type="image/jpeg" length="1"/>')
        out.append("</item>")
    out.append("</channel></rss>")
    return "\n".join(out)


def atom_document(feed, base):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<feed xmlns="http://www.w3.org/2005/Atom">',
           f"<title>{escape(feed['title'])}</title>",
           f"<subtitle>{escape(feed['description'])}</subtitle>",
           f'<link href="{base}/"/><id>{base}/{feed["name"]}</id><updated>2021-03-10T08:00:00Z</updated>']
    for i, (title, summary, author, colour) in enumerate(feed["items"]):
        out.append("<entry>")
        out.append(f"<title>{escape(title)}</title>")
        out.append(f'<link rel="alternate" type="text/html" href="{base}/{feed["name"]}/{i}.html"/>')
        if colour:
            out.append(f'<link rel="enclosure" type="image/png" href="{base}/img/{feed["name"]}-{i}.png"/>')
        out.append(f"<id>{base}/{feed['name']}/{i}</id><updated>2021-03-1{i}T08:00:00Z</updated>")
        out.append(f"<published>2021-03-1{i}T08:00:00Z</published>")
        out.append(f"<summary>{escape(summary)}</summary>")
        if author:
            out.append(f"<author><name>{escape(author)}</name></author>")
        out.append("</entry>")
    out.append("</feed>")
    return "\n".join(out)


def build_site(root, base):
    os.makedirs(os.path.join(root, "img"))
    urls = []
    for n, feed in enumerate(FEEDS):
        for i, item in enumerate(feed["items"]):
            if item[3]:
                suffix = "png" if feed["kind"] == "atom" else "jpg"
                draw_picture(os.path.join(root, "img", f"{feed['name']}-{i}.{suffix}"), item[3], n * 10 + i)
        if feed["kind"] == "rss-feed-image":
            draw_picture(os.path.join(root, "img", f"{feed['name']}-logo.jpg"), (150, 60, 50), 99, (300, 300))
        document = atom_document(feed, base) if feed["kind"] == "atom" else rss_document(feed, base)
        name = f"{feed['name']}.xml"
        with open(os.path.join(root, name), "w", encoding="utf-8") as out:
            out.write(document)
        urls.append(f"{base}/{name}")
    return urls


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def window_box(title):
    """The window's box on screen (left, top, right, bottom), menu bar
    included, as the X server has it (xdotool, of the test tools)."""
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$",
                          "getwindowgeometry", "--shell"],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    geometry = dict(line.split("=", 1) for line in out.split())
    x, y = int(geometry["X"]), int(geometry["Y"])
    return x, y, x + int(geometry["WIDTH"]), y + int(geometry["HEIGHT"])


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    reader = os.path.abspath(sys.argv[1])
    screenshot = sys.argv[3] if len(sys.argv) > 3 and sys.argv[2] == "--screenshot" else None

    with tempfile.TemporaryDirectory(prefix="news-reader-demo-") as work:
        site = os.path.join(work, "site")
        handler = functools.partial(QuietHandler, directory=site)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        base = f"http://127.0.0.1:{server.server_address[1]}"
        urls = build_site(site, base)
        threading.Thread(target=server.serve_forever, daemon=True).start()

        run_dir = os.path.join(work, "run")
        os.makedirs(run_dir)
        with open(os.path.join(run_dir, "feed_urls.txt"), "w", encoding="utf-8") as out:
            out.write("\n".join(urls) + "\n")
        print(f"Serving {len(urls)} sample feeds from {base}; the feed list is {run_dir}/feed_urls.txt")
        process = subprocess.Popen([reader], cwd=run_dir, stdout=subprocess.DEVNULL)
        try:
            if screenshot:
                time.sleep(4)
                from PIL import ImageGrab
                ImageGrab.grab(bbox=window_box("RSS Reader"),
                               xdisplay=os.environ.get("DISPLAY")).save(screenshot)
                process.terminate()
            process.wait()
        finally:
            server.shutdown()


if __name__ == "__main__":
    main()
