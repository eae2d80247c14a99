#!/usr/bin/python3
"""Runs the benchmarks and writes bench/README.md.

Usage (under an X display): report.py BUILD_DIR
Every figure is given as a ratio against a reference measured in the same run.
"""
import datetime
import http.server
import io
import functools
import json
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
BIN = os.path.join(BUILD, "bin")
POOL_WORKERS = 8  # NewsReaderApp::THUMBNAIL_WORKERS

# What a user should get: a window about as fast as Tk alone gives one, and a
# modest footprint with a screenful of feeds.
START_LIMIT = 1.5
START_ROUNDS = 9
MEMORY_LIMIT_MIB = 40
# At twice the desktop's scale only the pixels should grow.
SCALE_MEMORY_LIMIT = 1.3
# feed_dump over the corpus, against libxml2's own streaming pass.
FEED_DUMP_LIMIT = 2.0
# Over a wide-area network, about as fast as the curl command line on the same addresses.
WAN_WINDOW_LIMIT = 1.15
WAN_PICTURES_LIMIT = 1.25
# A column in a script drawn through Pango against the same column in Latin.
SCRIPT_LIMIT = 1.5
# Rounds of the side-by-side column figures (Arabic and Latin, tree on and off).
SIDE_BY_SIDE_ROUNDS = 5
FRAME_MS = 16
# The accessibility tree, on and read by a screen reader, against off.
ACCESSIBLE_LIMIT = 1.3
# Saves one after another: memory may not grow with their number.
SOAK_SAVES = 100
SOAK_GROWTH_LIMIT_KIB = 2


def run_json(binary, *args):
    # The program prints its own diagnostics on stdout: JSON goes to a file.
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([os.path.join(BIN, binary), f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json", *args],
                       check=True, stdout=subprocess.DEVNULL)
        # Names carry their arguments ("BM_x/min_time:2.000"): key by the bare name.
        return {b["name"].split("/")[0]: b for b in json.load(open(out.name))["benchmarks"]}


def run_text(binary, *args):
    return subprocess.run([os.path.join(BIN, binary), *args], check=True,
                          capture_output=True, text=True).stdout


def corpus_files():
    """Every feed document of the shared corpus, as bench_feed_parser reads it."""
    root = os.environ.get("NR_CORPUS_DIR") or os.path.join(ROOT, "..", "shared", "corpus", "feeds")
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.join(folder, n) for n in names if not n.endswith(".md")]
    return sorted(found)


def child_cpu_seconds(argv):
    """Processor time (user + system) of one run of argv, its output discarded."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def feed_dump_figures(files):
    """Medians of 7 alternating rounds, in processor seconds: feed_dump over every file in one
    process, and xmllint's streaming pass in recovery mode over the same files."""
    if not files:
        raise RuntimeError("no feed corpus: set NR_CORPUS_DIR")
    ours, xmllint = [], []
    for _ in range(7):
        ours.append(child_cpu_seconds([os.path.join(BIN, "feed_dump"), *files]))
        xmllint.append(child_cpu_seconds(["xmllint", "--stream", "--recover", *files]))
    return statistics.median(ours), statistics.median(xmllint)


def window_visible(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                          capture_output=True).returncode == 0


def time_to_map(argv, title, cwd, env):
    """Seconds from the start of `argv` to the map of its window `title`, as an X event
    listener started before the program sees it (bench_startup), and the processor seconds
    the program had used by then."""
    out = subprocess.run([os.path.join(BIN, "bench_startup"), title, *argv], cwd=cwd, env=env,
                         check=True, capture_output=True, text=True).stdout
    wall, cpu = out.split()
    return float(wall), float(cpu)


def heavy_image_libraries_mapped(argv, title, cwd, settle_seconds):
    """libvips or libheif in the process's address space once its pictures have had
    `settle_seconds` to arrive (/proc/PID/maps): JPEG pictures need neither."""
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        start = time.perf_counter()
        while not window_visible(title):
            if process.poll() is not None or time.perf_counter() - start > 60:
                raise RuntimeError(f"no window from {argv[0]}")
            time.sleep(0.05)
        time.sleep(settle_seconds)
        with open(f"/proc/{process.pid}/maps") as maps:
            return sorted({os.path.basename(line.split()[-1]) for line in maps
                           if "/libvips" in line or "/libheif" in line})
    finally:
        process.kill()
        process.wait()


def peak_memory_kib(argv, title, cwd, settle_seconds, env=None):
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env)
    try:
        start = time.perf_counter()
        while not window_visible(title):
            if time.perf_counter() - start > 60:
                raise RuntimeError(f"no window from {argv[0]}")
            time.sleep(0.05)
        time.sleep(settle_seconds)
        with open(f"/proc/{process.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    finally:
        process.kill()
        process.wait()
    raise RuntimeError("no VmHWM")


def wish_script(directory, title):
    path = os.path.join(directory, "bare.tcl")
    with open(path, "w") as out:
        out.write(f"wm geometry . 800x600+100+100\nwm title . {{{title}}}\n")
    return path


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve_feeds(directory, feeds, entries):
    """20 feeds of 5 entries, each entry with its own 1200 x 800 JPEG."""
    from PIL import Image, ImageDraw
    os.makedirs(os.path.join(directory, "img"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=directory))
    base = f"http://127.0.0.1:{server.server_address[1]}"
    urls = []
    for f in range(feeds):
        items = []
        for i in range(entries):
            name = f"img/{f}_{i}.jpg"
            image = Image.new("RGB", (1200, 800), (f * 12 % 256, i * 50 % 256, 140))
            ImageDraw.Draw(image).ellipse([100 + 30 * i, 100, 900, 700], fill=(230, 200, 40))
            image.save(os.path.join(directory, name), quality=85)
            items.append(f"<item><title>Entry {i}</title><link>{base}/{f}/{i}</link>"
                         f"<description>Summary {i}</description>"
                         f'<enclosure url="{base}/{name}" type="image/jpeg" length="1"/></item>')
        with open(os.path.join(directory, f"f{f}.xml"), "w") as out:
            out.write(f"<rss version='2.0'><channel><title>Feed {f}</title><description>d</description>"
                      + "".join(items) + "</channel></rss>")
        urls.append(f"{base}/f{f}.xml")
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, urls


def serve_slow_pictures(feeds, entries, delay):
    """`feeds` feeds of `entries` entries, each with its own picture answered after `delay` s."""
    from PIL import Image
    buffer = io.BytesIO()
    Image.new("RGB", (600, 400), (90, 140, 200)).save(buffer, "JPEG", quality=85)
    jpeg = buffer.getvalue()

    class Slow(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path.startswith("/img/"):
                time.sleep(delay)
                body, kind = jpeg, "image/jpeg"
            else:
                f = int(self.path[len("/f"):].split(".")[0])
                items = "".join(
                    f"<item><title>Entry {i}</title><link>{base}/{f}/{i}</link>"
                    f'<enclosure url="{base}/img/{f}_{i}.jpg" type="image/jpeg" length="1"/></item>'
                    for i in range(entries))
                body = (f"<rss version='2.0'><channel><title>Feed {f}</title><description>d</description>"
                        f"{items}</channel></rss>").encode()
                kind = "application/rss+xml"
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except OSError:
                pass  # the reader went away

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Slow)
    server.daemon_threads = True
    base = f"http://127.0.0.1:{server.server_address[1]}"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, [f"{base}/f{f}.xml" for f in range(feeds)]


class NetworkBench:
    """bench_network: 20 feeds on 5 HTTPS hosts and their 100 pictures on 2 more, behind a
    relay that delays each byte stream by ONE_WAY_MS."""
    ONE_WAY_MS = 50

    def __init__(self, work):
        from PIL import Image, ImageDraw
        picture = os.path.join(work, "picture.jpg")
        image = Image.new("RGB", (1200, 800), (40, 120, 140))
        ImageDraw.Draw(image).ellipse([100, 100, 900, 700], fill=(230, 200, 40))
        image.save(picture, quality=85)
        self.process = subprocess.Popen([os.path.join(BIN, "bench_network"), picture, str(self.ONE_WAY_MS)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.urls = json.loads(self.process.stdout.readline())

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def pictures_in(self, count, limit=60):
        """Traffic once `count` pictures have been answered and delivered."""
        end = time.monotonic() + limit
        while self.ask("stats")["pictures_served"] < count:
            if time.monotonic() > end:
                raise RuntimeError("pictures did not arrive")
            time.sleep(0.02)
        time.sleep(3 * self.ONE_WAY_MS / 1000)
        return self.ask("stats")

    def reader(self, reader, work):
        """Seconds to the window, seconds from the first picture connection to the last picture
        delivered, and the traffic."""
        listed = os.path.join(work, "wan")
        os.makedirs(listed, exist_ok=True)
        with open(os.path.join(listed, "feed_urls.txt"), "w") as out:
            out.write("\n".join(self.urls["feeds"]) + "\n")
        self.ask("reset")
        env = dict(os.environ, SSL_CERT_FILE=self.urls["ca"])
        start = time.monotonic()
        process = subprocess.Popen([reader], cwd=listed, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            while not window_visible("RSS Reader"):
                if process.poll() is not None or time.monotonic() - start > 60:
                    raise RuntimeError("no window from the reader")
                time.sleep(0.005)
            window = time.monotonic() - start
            stats = self.pictures_in(len(self.urls["pictures"]))
        finally:
            process.kill()
            process.wait()
        return window, stats["last_picture_delivery"] - stats["first_picture_connection"], stats

    def curl(self, urls, *options):
        self.ask("reset")
        argv = ["curl", "--silent", "--no-progress-meter", "--cacert", self.urls["ca"], *options]
        for url in urls:
            argv += ["--output", "/dev/null", url]
        start = time.monotonic()
        subprocess.run(argv, check=True)
        return time.monotonic() - start, self.ask("stats")

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def network_figures(reader, work):
    """Medians of 3 alternating rounds: ours against one curl process."""
    bench = NetworkBench(work)
    try:
        windows, pictures, curl_feeds, curl_pictures = [], [], [], []
        for _ in range(3):
            window, picture_time, ours = bench.reader(reader, work)
            windows.append(window)
            pictures.append(picture_time)
            feeds_time, feeds_stats = bench.curl(bench.urls["feeds"])
            curl_feeds.append(feeds_time)
            _, parallel_stats = bench.curl(bench.urls["pictures"], "--parallel", "--parallel-max", "8")
            # Timed at the relay, as the reader's pictures are.
            curl_pictures.append(parallel_stats["last_picture_delivery"]
                                 - parallel_stats["first_picture_connection"])
        return {
            "window": statistics.median(windows), "pictures": statistics.median(pictures),
            "curl_feeds": statistics.median(curl_feeds), "curl_pictures": statistics.median(curl_pictures),
            "ours": ours, "curl_feed_stats": feeds_stats, "curl_picture_stats": parallel_stats,
            "rtt_ms": 2 * NetworkBench.ONE_WAY_MS,
        }
    finally:
        bench.close()


def memory_and_threads(argv, title, cwd, seconds):
    """Peak memory (KiB) and the most threads seen over `seconds` after the window appears."""
    process = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024)))
    try:
        start = time.perf_counter()
        while not window_visible(title):
            if process.poll() is not None or time.perf_counter() - start > 120:
                raise RuntimeError(f"no window from {argv[0]}")
            time.sleep(0.05)
        most, peak = 0, 0
        end = time.perf_counter() + seconds
        while time.perf_counter() < end:
            if process.poll() is not None:
                raise RuntimeError(f"{argv[0]} ended while pictures loaded")
            with open(f"/proc/{process.pid}/status") as status:
                for line in status:
                    if line.startswith("Threads:"):
                        most = max(most, int(line.split()[1]))
                    elif line.startswith("VmHWM:"):
                        peak = int(line.split()[1])
            time.sleep(0.05)
        return peak, most
    finally:
        process.kill()
        process.wait()


def session_bus():
    """A private session bus (dbus-daemon), as a desktop has; its address."""
    daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return daemon, daemon.stdout.readline().strip()


def reader_before_accessibility(work):
    """The reader as it was before the accessibility tree, built from this
    repository's history into `work`; None without that history."""
    git = ["git", "-C", ROOT]
    added = subprocess.run([*git, "log", "--diff-filter=A", "--format=%H", "--", "tk/accessible.hpp"],
                           capture_output=True, text=True)
    first = added.stdout.split()[-1:] if added.returncode == 0 else []
    if not first:
        return None
    source = os.path.join(work, "before")
    os.makedirs(source)
    archive = subprocess.Popen([*git, "archive", f"{first[0]}^"], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", source], stdin=archive.stdout, check=True)
    archive.wait()
    build = os.path.join(source, "build")
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"] \
        if shutil.which("ccache") else []
    subprocess.run(["cmake", "-S", source, "-B", build, "-G", "Ninja", "-DBUILD_TESTING=OFF",
                    "-DNR_BENCH=OFF", *launcher], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "news_reader"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "bin", "news_reader")


def accessible_column():
    """Building 300 cards: tree off, and tree on with an AT-SPI client that
    has read it and listens for events (in a D-Bus session of its own)."""
    off = run_json("bench_accessible_column")["BM_BuildColumnAccessible"]
    # GSettings in memory: the bus launcher stores the IsEnabled the client
    # sets, which must not land in the user's own desktop settings (dconf).
    env = dict(os.environ, GSETTINGS_BACKEND="memory")
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(["dbus-run-session", "--", "/usr/bin/python3",
                        os.path.join(ROOT, "bench", "accessible_client.py"),
                        os.path.join(BIN, "bench_accessible_column"),
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        on = json.load(open(out.name))["benchmarks"][0]
    return on, off


def accessibility_off_figures(reader, work, listed, empty):
    """Start-up and peak memory with a session bus that answers that no
    screen reader runs, against the reader before the accessibility tree."""
    before = reader_before_accessibility(work)
    if before is None:
        return None
    daemon, address = session_bus()
    try:
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        env.pop("NEWS_READER_ACCESSIBILITY", None)
        starts = {"ours": [], "before": []}
        for _ in range(5):
            for name, binary in (("ours", reader), ("before", before)):
                start = time.perf_counter()
                process = subprocess.Popen([binary], cwd=empty, env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                try:
                    while not window_visible("RSS Reader"):
                        if time.perf_counter() - start > 20:
                            raise RuntimeError(f"no window from {binary}")
                        time.sleep(0.005)
                    starts[name].append(time.perf_counter() - start)
                finally:
                    process.kill()
                    process.wait()
        memory = {name: peak_memory_kib([binary], "RSS Reader", listed, 8, env)
                  for name, binary in (("ours", reader), ("before", before))}
    finally:
        daemon.kill()
        daemon.wait()
    return {"start": {k: statistics.median(v) for k, v in starts.items()}, "memory": memory}
def slope(points):
    """Least-squares slope of (x, y) points and its standard error."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    b = sum((x - mx) * (y - my) for x, y in points) / sxx
    residual = sum((y - my - b * (x - mx)) ** 2 for x, y in points)
    return b, (residual / (n - 2) / sxx) ** 0.5


def soak_figures(site_urls, work):
    """bench_soak: SOAK_SAVES Saves of the given feeds (5 pictures each), one line per Save.
    For the first and the last half of the Saves: growth per Save of the heap in use and of
    the anonymous memory, and the most threads, descriptors and sockets seen."""
    listed = os.path.join(work, "soak")
    os.makedirs(listed)
    with open(os.path.join(listed, "feed_urls.txt"), "w") as out:
        out.write("\n".join(site_urls) + "\n")
    # glibc keeps up to 7 freed blocks of each small size per thread for reuse, and counts
    # them as in use: over hundreds of Saves those caches fill (to a bound, some 230 KiB a
    # thread) and would pass for growth. Without them the heap in use is what the reader holds.
    env = dict(os.environ, GLIBC_TUNABLES="glibc.malloc.tcache_count=0")
    run = subprocess.run([os.path.join(BIN, "bench_soak"), str(SOAK_SAVES), str(5 * len(site_urls))],
                         cwd=listed, env=env, capture_output=True, text=True, check=True)
    rounds = [json.loads(line) for line in run.stdout.splitlines() if line.startswith("{")]
    halves = {"first": rounds[1:SOAK_SAVES // 2 + 1], "last": rounds[-(SOAK_SAVES // 2):]}
    figures = {}
    for half, part in halves.items():
        for key in ("heap_kib", "rss_anon_kib"):
            figures[half, key] = slope([(r["save"], r[key]) for r in part])
        for key in ("threads", "descriptors", "sockets"):
            figures[half, key] = max(r[key] for r in part)
    return figures


def main():
    reader = os.path.join(BIN, "news_reader")
    lines = []
    add = lines.append

    parser = run_json("bench_feed_parser")
    mbps = {k: v["bytes_per_second"] / 1e6 for k, v in parser.items()}
    ours, dom, stream = mbps["BM_parse_feed"], mbps["BM_libxml2_dom"], mbps["BM_libxml2_stream"]

    thumbnails = run_text("bench_thumbnail")
    files = corpus_files()
    dump_ours, dump_xmllint = feed_dump_figures(files)

    cards = run_json("bench_refresh")
    # Wall time: the X server's share of drawing counts for the user too.
    per_build = 50 * (1 + 5)
    ours_card = cards["BM_BuildCards"]["real_time"] * 1e3 / per_build
    bare_card = cards["BM_BareTkCards"]["real_time"] * 1e3 / per_build
    ours_card_cpu = cards["BM_BuildCards"]["cpu_time"] * 1e3 / per_build
    bare_card_cpu = cards["BM_BareTkCards"]["cpu_time"] * 1e3 / per_build

    column = run_json("bench_column", "--benchmark_filter=^BM_(BuildColumn|WheelStep)_[0-9]+/")
    # Each script in a process of its own: the heap figure is the column's alone.
    # The two take turns, and each figure is the median of its rounds: a
    # ratio of two single runs moves with whatever else the machine does.
    scripts = ("latin", "arabic")
    script_rounds = [{s: run_json("bench_column", f"--benchmark_filter=Script.*_{s}/") for s in scripts}
                     for _ in range(SIDE_BY_SIDE_ROUNDS)]

    def script_median(s, name, field):
        return statistics.median(r[s][f"{name}_{s}"][field] for r in script_rounds)

    script_ms = {s: script_median(s, "BM_BuildScriptColumn", "real_time") for s in scripts}
    script_cpu_ms = {s: script_median(s, "BM_BuildScriptColumn", "cpu_time") for s in scripts}
    script_kib = {s: script_median(s, "BM_BuildScriptColumn", "column_kib") for s in scripts}
    script_wheel_ms = {s: script_median(s, "BM_WheelStepScript", "real_time") / 1e3 for s in scripts}
    accessible_rounds = [accessible_column() for _ in range(SIDE_BY_SIDE_ROUNDS)]
    accessible_ms = {k: (statistics.median(r[i]["real_time"] for r in accessible_rounds),
                         statistics.median(r[i]["cpu_time"] for r in accessible_rounds))
                     for i, k in enumerate(("on", "off"))}
    column_card = {n: column[f"BM_BuildColumn_{n}"]["real_time"] * 1e3 / (n * (1 + 5)) for n in (60, 300)}
    wheel_ms = {n: column[f"BM_WheelStep_{n}"]["real_time"] / 1e3 for n in (60, 300)}

    with tempfile.TemporaryDirectory() as work:
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        ours_start, bare_start = [], []
        script = wish_script(work, "Bare Wish")
        # Both in the same UTF-8 locale, alternating.
        utf8 = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        for _ in range(START_ROUNDS):
            ours_start.append(time_to_map([reader], "RSS Reader", empty, utf8))
            bare_start.append(time_to_map(["wish", script], "Bare Wish", empty, utf8))
        start_ours, start_bare = (statistics.median(t[0] for t in ours_start),
                                  statistics.median(t[0] for t in bare_start))
        start_cpu_ours, start_cpu_bare = (statistics.median(t[1] for t in ours_start),
                                          statistics.median(t[1] for t in bare_start))

        site = os.path.join(work, "site")
        os.makedirs(site)
        server, urls = serve_feeds(site, 20, 5)
        listed = os.path.join(work, "listed")
        os.makedirs(listed)
        with open(os.path.join(listed, "feed_urls.txt"), "w") as out:
            out.write("\n".join(urls) + "\n")
        # Beside the same on a desktop at twice 96 dpi: 1600 x 1200, thumbnails of 300 x 200.
        # Medians of 3 alternating rounds: the peak moves by a MiB from run to run.
        ones, twos = [], []
        for _ in range(3):
            ones.append(peak_memory_kib([reader], "RSS Reader", listed, 8))
            twos.append(peak_memory_kib([reader], "RSS Reader", listed, 8,
                                        dict(os.environ, NEWS_READER_SCALE="2")))
        memory_ours, memory_twice = statistics.median(ones), statistics.median(twos)
        memory_bare = peak_memory_kib(["wish", script], "Bare Wish", empty, 1)
        accessibility_off = accessibility_off_figures(reader, work, listed, empty)
        modules = heavy_image_libraries_mapped([reader], "RSS Reader", listed, 8)
        soak = soak_figures(urls, work)
        server.shutdown()

        # 200 feeds x 5 pictures, each answered after 3 s, under `ulimit -n 1024`.
        slow_server, slow_urls = serve_slow_pictures(200, 5, 3)
        many = os.path.join(work, "many")
        os.makedirs(many)
        with open(os.path.join(many, "feed_urls.txt"), "w") as out:
            out.write("\n".join(slow_urls) + "\n")
        memory_many, threads_many = memory_and_threads([reader], "RSS Reader", many, 10)
        slow_server.shutdown()

        wan = network_figures(reader, work)

    add("# Performance report")
    add("")
    add(f"Written by `make bench` on {datetime.date.today()}, {platform.machine()}, "
        f"{os.cpu_count()} cores. Each figure stands beside its reference, measured in the same run.")
    add("")
    add("| what | ours | reference | ratio |")
    add("|---|---:|---:|---:|")
    add(f"| feed parser, record built (MB/s) vs bare libxml2 streaming pass | {ours:.1f} | {stream:.1f} | {ours / stream:.2f} |")
    add(f"| feed parser (MB/s) vs bare libxml2 DOM parse | {ours:.1f} | {dom:.1f} | {ours / dom:.2f} |")
    add(f"| `feed_dump` over the corpus ({len(files)} files, one process, CPU ms, median of 7) vs `xmllint --stream --recover` over the same files | {dump_ours * 1e3:.0f} | {dump_xmllint * 1e3:.0f} | {dump_ours / dump_xmllint:.2f} |")
    add(f"| building cards, µs per card (50 feeds × (1 + 5) cards) vs the same widgets from one Tcl procedure | {ours_card:.0f} | {bare_card:.0f} | {ours_card / bare_card:.2f} |")
    add(f"| the same, CPU time of the reader's process only (µs per card) | {ours_card_cpu:.0f} | {bare_card_cpu:.0f} | {ours_card_cpu / bare_card_cpu:.2f} |")
    add(f"| cards per second (wall time) | {1e6 / ours_card:.0f} | {1e6 / bare_card:.0f} | {bare_card / ours_card:.2f} |")
    add(f"| building the column, µs per card, 300 feeds × (1 + 5) cards vs 60 feeds | {column_card[300]:.0f} | {column_card[60]:.0f} | {column_card[300] / column_card[60]:.2f} |")
    for n in (60, 300):
        add(f"| one wheel step with its redraw (ms), {n} feeds × (1 + 5) cards vs a 60 Hz frame | {wheel_ms[n]:.2f} | 16.7 | {wheel_ms[n] / 16.7:.3f} |")
    add(f"| building a column of 50 feeds × (1 + 5) cards in Arabic text (ms, median of {SIDE_BY_SIDE_ROUNDS} alternating rounds) vs the same in Latin text | {script_ms['arabic']:.0f} | {script_ms['latin']:.0f} | {script_ms['arabic'] / script_ms['latin']:.2f} |")
    add(f"| the same, CPU time of the reader's process only (ms) | {script_cpu_ms['arabic']:.0f} | {script_cpu_ms['latin']:.0f} | {script_cpu_ms['arabic'] / script_cpu_ms['latin']:.2f} |")
    add(f"| heap the built column keeps (KiB), Arabic vs Latin | {script_kib['arabic']:.0f} | {script_kib['latin']:.0f} | {script_kib['arabic'] / script_kib['latin']:.2f} |")
    add(f"| one wheel step with its redraw (ms), that Arabic column vs a 60 Hz frame | {script_wheel_ms['arabic']:.2f} | 16.7 | {script_wheel_ms['arabic'] / 16.7:.3f} |")
    add(f"| start-up to the MapNotify of the window, empty list (ms, median of {START_ROUNDS} alternating rounds, X event listener) vs bare `wish` mapping an 800 × 600 window | {start_ours * 1e3:.0f} | {start_bare * 1e3:.0f} | {start_ours / start_bare:.2f} |")
    add(f"| the same, processor time of the process by the map, all threads (ms) | {start_cpu_ours * 1e3:.0f} | {start_cpu_bare * 1e3:.0f} | {start_cpu_ours / start_cpu_bare:.2f} |")
    add(f"| libvips or libheif mapped in the reader (`/proc/PID/maps`) after 20 feeds and their 100 JPEG thumbnails vs none | {len(modules)}{' (' + ', '.join(modules) + ')' if modules else ''} | 0 | – |")
    add(f"| peak memory, 20 feeds and 100 thumbnails (MiB, median of 3) vs bare `wish` window | {memory_ours / 1024:.1f} | {memory_bare / 1024:.1f} | {memory_ours / memory_bare:.2f} |")
    add(f"| peak memory, the same at scale 2 (`NEWS_READER_SCALE=2`: 1600 × 1200 window, 300 × 200 thumbnails) (MiB) vs scale 1 | {memory_twice / 1024:.1f} | {memory_ours / 1024:.1f} | {memory_twice / memory_ours:.2f} |")
    add(f"| peak memory, 200 feeds × 5 pictures each answered after 3 s, first 10 s of the window, `ulimit -n 1024` (MiB) vs bare `wish` window | {memory_many / 1024:.1f} | {memory_bare / 1024:.1f} | {memory_many / memory_bare:.2f} |")
    add(f"| threads at most, the same vs the thumbnail pool's {POOL_WORKERS} workers + UI thread + notifier | {threads_many} | {POOL_WORKERS + 2} | {threads_many / (POOL_WORKERS + 2):.2f} |")
    if accessibility_off:
        a = accessibility_off
        add(f"| start-up to the first window, empty list, accessibility off (a session bus that answers no screen reader) (ms, median of 5) vs the reader before the accessibility tree | {a['start']['ours'] * 1e3:.0f} | {a['start']['before'] * 1e3:.0f} | {a['start']['ours'] / a['start']['before']:.2f} |")
        add(f"| peak memory, 20 feeds and 100 thumbnails, accessibility off (MiB) vs the reader before the accessibility tree | {a['memory']['ours'] / 1024:.1f} | {a['memory']['before'] / 1024:.1f} | {a['memory']['ours'] / a['memory']['before']:.2f} |")
    add(f"| building 50 feeds × (1 + 5) cards, accessibility on and read by an AT-SPI client that listens as a screen reader does (ms, median of {SIDE_BY_SIDE_ROUNDS} alternating rounds) vs off | {accessible_ms['on'][0]:.0f} | {accessible_ms['off'][0]:.0f} | {accessible_ms['on'][0] / accessible_ms['off'][0]:.2f} |")
    add(f"| the same, CPU time of the reader's process only (ms) | {accessible_ms['on'][1]:.0f} | {accessible_ms['off'][1]:.0f} | {accessible_ms['on'][1] / accessible_ms['off'][1]:.2f} |")
    add("")
    add(f"Over a simulated wide-area network: every byte stream delayed {wan['rtt_ms'] // 2} ms each way "
        f"(a {wan['rtt_ms']} ms round trip, one more at connect), HTTPS with a test CA; 20 feeds on 5 hosts, "
        "their 100 pictures on 2 more (`bench_network`). Medians of 3 alternating rounds; the curl "
        "command line is one process given the same addresses.")
    add("")
    add("| what | ours | curl | ratio | connections, ours | connections, curl |")
    add("|---|---:|---:|---:|---:|---:|")
    add(f"| the 20 feeds: start to window (s) vs `curl` fetching them in order | {wan['window']:.2f} | "
        f"{wan['curl_feeds']:.2f} | {wan['window'] / wan['curl_feeds']:.2f} | {wan['ours']['feed_connections']} | "
        f"{wan['curl_feed_stats']['feed_connections']} |")
    add(f"| the 100 pictures: first connection to last picture delivered (s) vs `curl --parallel "
        f"--parallel-max 8` | {wan['pictures']:.2f} | {wan['curl_pictures']:.2f} | "
        f"{wan['pictures'] / wan['curl_pictures']:.2f} | {wan['ours']['picture_connections']} | "
        f"{wan['curl_picture_stats']['picture_connections']} |")
    add("")
    half = SOAK_SAVES // 2
    add(f"Saves one after another (`bench_soak`): the 20 feeds above with their 100 pictures, {SOAK_SAVES} "
        "times Settings and Save, each time until every picture is drawn and the thumbnail workers are "
        "idle, with glibc's per-thread caches of freed blocks off (they fill to a bound over hundreds "
        "of Saves). Growth is the least-squares slope over the Saves named, in KiB per Save; the heap "
        "in use (glibc's count of allocated bytes) has none of the page-level spread of the anonymous "
        "memory, whose standard error is given.")
    add("")
    add(f"| what | Saves 1–{half} | Saves {SOAK_SAVES - half + 1}–{SOAK_SAVES} |")
    add("|---|---:|---:|")
    add(f"| heap in use, growth per Save (KiB) | {soak['first', 'heap_kib'][0]:.1f} | {soak['last', 'heap_kib'][0]:.1f} |")
    add(f"| anonymous memory, growth per Save (KiB) | {soak['first', 'rss_anon_kib'][0]:.1f} ± {soak['first', 'rss_anon_kib'][1]:.1f} | "
        f"{soak['last', 'rss_anon_kib'][0]:.1f} ± {soak['last', 'rss_anon_kib'][1]:.1f} |")
    for key in ("threads", "descriptors", "sockets"):
        add(f"| {key} at most | {soak['first', key]} | {soak['last', key]} |")
    add("")
    add("Targets, from the same run:")
    add("")
    add("| target | measured | limit | met |")
    add("|---|---:|---:|---|")
    for what, measured, limit, unit in [
        ("start-up to the MapNotify of the window, empty list, as a multiple of a bare `wish` window",
         start_ours / start_bare, START_LIMIT, " ×"),
        ("peak memory (VmHWM), 20 feeds and 100 thumbnails", memory_ours / 1024, MEMORY_LIMIT_MIB, " MiB"),
        ("peak memory at scale 2, as a multiple of scale 1", memory_twice / memory_ours,
         SCALE_MEMORY_LIMIT, " ×"),
        ("`feed_dump` over the corpus (CPU time), as a multiple of `xmllint --stream --recover`",
         dump_ours / dump_xmllint, FEED_DUMP_LIMIT, " ×"),
        ("wide-area network: start to window, as a multiple of `curl` fetching the feeds in order",
         wan["window"] / wan["curl_feeds"], WAN_WINDOW_LIMIT, " ×"),
        ("wide-area network: all pictures in, as a multiple of `curl --parallel --parallel-max 8`",
         wan["pictures"] / wan["curl_pictures"], WAN_PICTURES_LIMIT, " ×"),
        ("building a column of 300 cards in Arabic text (wall time), as a multiple of Latin",
         script_ms["arabic"] / script_ms["latin"], SCRIPT_LIMIT, " ×"),
        ("heap the column of 300 Arabic cards keeps, as a multiple of Latin",
         script_kib["arabic"] / script_kib["latin"], SCRIPT_LIMIT, " ×"),
        ("one wheel step, 300 Arabic cards", script_wheel_ms["arabic"], FRAME_MS, " ms"),
        ("building 300 cards with the accessibility tree on and read (wall time), as a multiple of off",
         accessible_ms["on"][0] / accessible_ms["off"][0], ACCESSIBLE_LIMIT, " ×"),
        (f"memory kept per Save (heap in use), the last {SOAK_SAVES // 2} of {SOAK_SAVES} Saves",
         soak["last", "heap_kib"][0], SOAK_GROWTH_LIMIT_KIB, " KiB"),
    ]:
        add(f"| {what} | {measured:.2f}{unit} | ≤ {limit}{unit} | {'yes' if measured <= limit else 'NO'} |")
    counts = ("threads", "descriptors", "sockets")
    flat = all(soak["last", key] <= soak["first", key] for key in counts)
    add(f"| threads / descriptors / sockets at most, the last {SOAK_SAVES // 2} Saves against the first {SOAK_SAVES // 2} | "
        f"{' / '.join(str(soak['last', key]) for key in counts)} | "
        f"≤ {' / '.join(str(soak['first', key]) for key in counts)} | {'yes' if flat else 'NO'} |")
    add("")
    add("Corpus: every feed document under `../shared/corpus/feeds/`. Thumbnails below: decode + "
        "Lanczos-3 scale to 150 × 100, ours against Pillow's `resize(LANCZOS)` on the same bytes.")
    add("")
    add("```")
    add(thumbnails.strip())
    add("```")
    add("")
    with open(os.path.join(ROOT, "bench", "README.md"), "w") as out:
        out.write("\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
