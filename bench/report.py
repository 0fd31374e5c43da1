#!/usr/bin/env python3
"""Runs every benchmark and whole-program measurement and writes one report.

Each figure stands beside a reference measured in the same run (the machine
is shared, so only ratios count): Google Benchmark programs report medians of
five repetitions; whole-program runs report the median of five runs. The
windowed frame, the first frame after the start, the player's CPU time and
wake-ups in a window and the sound's delay to the device are measured in a
fresh Xvfb (24 bits deep) when Xvfb is there.

    bench/report.py --build build --out docs/performance.md
"""
import argparse
import bz2
import io
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

RUNS = 5
# Programs that end in a few milliseconds: their CPU time is a median of more.
QUICK_RUNS = 21
# The whole-program probes in a window take tens of seconds a run.
PROBE_RUNS = 3
TICKS = 20000
GAMES = [("Egg Catch", "eggcatch"), ("Tower Climb", "towerclimb")]
# Instructions per headless tick with play input (callgrind_per_tick), as
# measured before the tick was made cheaper (commit 21505be): the Lua state's
# count hook on every instruction, the buttons looked at field by field every
# tick, the mixer writing both channels of every mono sample.
TICK_INSTRUCTIONS_BEFORE = {"Egg Catch": 39176, "Tower Climb": 48634}
CALLGRIND_TICKS = (100, 2100)
WATCHER_PERIOD_MS = 20  # host/qvlua.cpp's WATCHER_PERIOD


def benchmark(program, env=None, filter_=None):
    """Medians of a Google Benchmark program: name -> (real ns, cpu ns)."""
    # The figures go to a file of their own: what the measured code prints
    # (a game's print) shares standard output.
    with tempfile.NamedTemporaryFile("r", suffix=".json") as figures:
        command = [program, f"--benchmark_out={figures.name}", "--benchmark_out_format=json",
                   f"--benchmark_repetitions={RUNS}", "--benchmark_report_aggregates_only=true"]
        if filter_:
            command.append(f"--benchmark_filter={filter_}")
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env)
        out = figures.read()
    medians = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry["time_unit"]]
            medians[entry["run_name"]] = (entry["real_time"] * scale, entry["cpu_time"] * scale)
    return medians


def run_measured(command, cwd=None):
    """Wall seconds and peak resident KiB of one run of `command`.

    GNU time reports the peak: a program started straight from this script
    would count this script's own memory, which it shares until it execs."""
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.perf_counter()
        status = subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + command, cwd=cwd,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        elapsed = time.perf_counter() - start
        if status != 0:
            raise RuntimeError(f"{' '.join(command)} exited with {status}")
        return elapsed, int(report.read().split()[-1])


def median_run(command, cwd=None):
    runs = [run_measured(command, cwd) for _ in range(RUNS)]
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def cpu_ms(command):
    """The median CPU time (user and system) of `command`, in ms, its own as
    wait4 reports it: started with posix_spawn, which costs the child nothing
    before its program runs."""
    times = []
    for _ in range(QUICK_RUNS):
        with open(os.devnull, "wb") as null:
            pid = os.posix_spawn(command[0], command, os.environ,
                                 file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1),
                                               (os.POSIX_SPAWN_DUP2, null.fileno(), 2)])
            _, status, usage = os.wait4(pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError(f"{' '.join(command)} exited with {os.waitstatus_to_exitcode(status)}")
        times.append((usage.ru_utime + usage.ru_stime) * 1000)
    return statistics.median(times)


def mapped_libraries(command):
    """How many shared objects `command` maps (ldd), its program's own libraries and theirs."""
    out = subprocess.run(["ldd", command], capture_output=True, text=True, check=True).stdout
    return sum(1 for line in out.splitlines() if ".so" in line)


def play_input(path):
    """Button presses of someone playing: start a game, move left and right."""
    lines = ["1 -", "5 cross", "8 -"]
    for t in range(20, TICKS, 60):
        lines += [f"{t} left", f"{t + 12} -", f"{t + 30} right", f"{t + 42} -"]
        if t % 600 == 20:
            lines += [f"{t + 50} cross", f"{t + 53} -"]
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def callgrind_per_tick(qvplay, rom, keys, work):
    """Instructions per headless tick: two runs under callgrind, the shorter's
    count taken from the longer's (start-up and the end apart). None without
    valgrind."""
    if shutil.which("valgrind") is None:
        return None
    counts = []
    for ticks in CALLGRIND_TICKS:
        out = os.path.join(work, "callgrind.out")
        result = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", qvplay,
                                 "--headless", "--ticks", str(ticks), "--input", keys, rom], cwd=work,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
        collected = [line for line in result.stderr.splitlines() if "Collected :" in line]
        counts.append(int(collected[-1].split(":")[-1]))
        os.remove(out)
    return (counts[1] - counts[0]) / (CALLGRIND_TICKS[1] - CALLGRIND_TICKS[0])


def big_rom(path, megabytes=20):
    """A ROM file whose image is `megabytes` MiB of incompressible data."""
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as archive:
        payload = os.urandom(megabytes << 20)
        info = tarfile.TarInfo("big.bin")
        info.size = len(payload)
        archive.addfile(info, io.BytesIO(payload))
    image = buffer.getvalue()
    with open(path, "wb") as out:
        out.write(bz2.compress(image, 1))
    return len(image)


def start_xvfb():
    if shutil.which("Xvfb") is None:
        return None, None
    for number in range(90, 120):
        if not os.path.exists(f"/tmp/.X{number}-lock"):
            server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                    return f":{number}", server
                time.sleep(0.05)
            server.kill()
    return None, None


def machine():
    model = "unknown processor"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = os.getloadavg()
    return (f"{model}, {os.cpu_count()} cores, {platform.system()} {platform.release()}; "
            f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} when the report started")


def fmt_ms(ns):
    if ns < 1e3:
        return f"{ns:.0f} ns"
    return f"{ns / 1e6:.2f} ms" if ns >= 1e6 else f"{ns / 1e3:.1f} µs"


def probe(script, arguments):
    """The JSON line of a whole-program probe in bench/."""
    command = [sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), script), "--json"]
    out = subprocess.run(command + arguments, check=True, capture_output=True, text=True).stdout
    return json.loads(out.strip().splitlines()[-1])


def first_frames(qvplay, run_dir, rows, notes):
    """From the process's start to its first frame in a window (bench/first_frame_probe.py): a game
    started at once, and the menu, beside a headless run of one tick of the same game."""
    if shutil.which("Xvfb") is None:
        notes.append("Xvfb was not found: the first frames in a window were not measured.")
        return
    for what, game in (("Egg Catch", GAMES[0][0]), ("Tower Climb", GAMES[1][0]), ("the menu", GAMES[0][0])):
        rom = os.path.join(run_dir, "roms", game + ".qvr")
        with tempfile.TemporaryDirectory(prefix="qvplay-report-") as work:
            headless, _ = median_run([qvplay, "--headless", "--ticks", "1", rom], cwd=work)
        extra = [] if what == "the menu" else ["--game", rom]
        run = probe("first_frame_probe.py", ["--qvplay", qvplay, "--root", run_dir] + extra)
        load = os.getloadavg()[0]
        rows.append((f"{what} in a window under Xvfb: the first frame after the process's start (load {load:.1f})",
                     f"{run['median_ms']:.0f} ms", f"a headless run of one tick of {game}: {headless * 1000:.0f} ms",
                     f"{run['median_ms'] / (headless * 1000):.2f}×", "≤ 150 ms"))
    notes.append("First frames: the probe holds a connection to its Xvfb, as a desktop's own clients do; an X "
                 "server whose last client has left starts itself afresh, which no desktop makes a player wait for.")


def lcd_frame_rate(qvplay, run_dir, rows, notes):
    """Egg Catch in a window (bench/realtime_probe.py, 20 s of play) without the LCD look and with all
    of it: frames a second and the gaps between frames."""
    if shutil.which("Xvfb") is None:
        notes.append("Xvfb was not found: the frame rate with the LCD look was not measured.")
        return
    figures = {}
    for look in ("off", "strong,contrast=140,unlit=on"):
        run = probe("realtime_probe.py", ["--qvplay", qvplay, "--root", run_dir, "--seconds", "20",
                                          f"--extra=--lcd {look}", os.path.join("roms", GAMES[0][0] + ".qvr")])
        figures[look] = (run["median_fps"], f"{run['long_gaps']} of {run['gaps']}")
    load = os.getloadavg()[0]
    (plain_fps, plain_gaps), (look_fps, look_gaps) = figures["off"], figures["strong,contrast=140,unlit=on"]
    rows.append((f"{GAMES[0][0]} in a window under Xvfb with the whole LCD look (load {load:.1f})",
                 f"{look_fps:.1f} frames/s, gaps above 20 ms: {look_gaps}",
                 f"without it: {plain_fps:.1f} frames/s, gaps above 20 ms: {plain_gaps}",
                 f"{look_fps / plain_fps:.2f}×" if plain_fps else "?", "the same frame rate"))


def battery_and_sound(qvplay, run_dir, rows, notes):
    """The player in a window: its CPU time and wake-ups (bench/wakeup_probe.py), and a sound's way
    from the tick that starts it to the device (bench/sound_latency_probe.py), idle and under load."""
    if shutil.which("Xvfb") is None:
        notes.append("Xvfb was not found: CPU time, wake-ups and sound delay were not measured.")
        return
    ticks_and_buffers = 60 + 60  # a tick and a device buffer (735 frames) a second
    for what, extra, cpu_goal in (("Egg Catch playing", ["--game", os.path.join("roms", GAMES[0][0] + ".qvr")], 1.6),
                                  ("the menu", [], 1.0)):
        runs = [probe("wakeup_probe.py", ["--qvplay", qvplay, "--root", run_dir] + extra) for _ in range(PROBE_RUNS)]
        cpu = statistics.median(r["cpu_percent"] for r in runs)
        wakeups = statistics.median(r["wakeups"] for r in runs)
        load = os.getloadavg()[0]
        rows.append((f"{what} in a window under Xvfb: CPU time and wake-ups of the whole player (load {load:.1f})",
                     f"{cpu:.2f} % of a core, {wakeups:.0f} wake-ups/s",
                     f"a tick and a device buffer a second: {ticks_and_buffers} wake-ups/s",
                     f"{wakeups / ticks_and_buffers:.2f}× the wake-ups", f"≤ {cpu_goal:g} % and ≤ 150/s"))
        threads = {}
        for run in runs:
            for thread in run["threads"]:
                name = thread["thread"] if not thread["thread"].startswith("thread ") else "SDL's audio thread"
                threads.setdefault(name, []).append((thread["cpu_percent"], thread["wakeups"]))
        notes.append(f"{what}, thread by thread: " + "; ".join(
            f"{name} {statistics.median(c for c, _ in v):.2f} %, {statistics.median(w for _, w in v):.0f}/s"
            for name, v in threads.items()) + ".")
    tick_ms = 1000 / 60
    for busy in (0, 2):
        runs = [probe("sound_latency_probe.py", ["--qvplay", qvplay, "--load", str(busy)]) for _ in range(PROBE_RUNS)]
        delays = sorted(d for r in runs for d in r["delays_ms"])
        if not delays:
            notes.append(f"sound delay with {busy} busy processes: no sound was heard")
            continue
        median = statistics.median(delays)
        underruns = sum(r["underruns"] for r in runs)
        in_play = sum(r["underruns_in_play"] for r in runs)
        stalls = sum(r["stalls"] for r in runs)
        load = os.getloadavg()[0]
        rows.append((f"sound from the tick that starts it to the device (SDL's disk driver, 735-frame buffer), "
                     f"{busy} busy processes (load {load:.1f})",
                     f"median {median:.1f} ms, 90th percentile {delays[int(len(delays) * 0.9)]:.1f} ms, "
                     f"worst {delays[-1]:.1f} ms; underruns: {in_play} at 60 ticks/s, {underruns - in_play} "
                     f"in stalls of the game",
                     f"one tick: {tick_ms:.1f} ms", f"{median / tick_ms:.2f}×", "≤ 25 ms, no underruns at 60 ticks/s"))
        notes.append(f"Sound with {busy} busy processes: {len(delays)} presses over {PROBE_RUNS} runs; "
                     f"{sum(r['skips'] for r in runs)} skips (sound trimmed from a queue that a device slower "
                     f"than the game let grow); the disk driver took "
                     f"{statistics.median(r['device_rate'] for r in runs):.0f} frames a second (44100 nominal); "
                     f"frames more than 50 ms apart: {stalls} (the longest gap "
                     f"{max(r['longest_gap_ms'] for r in runs):.0f} ms).")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="docs/performance.md")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    bench = os.path.join(build, "bench")
    qvplay = os.path.join(build, "shell", "qvplay")
    qvr = os.path.join(build, "tools", "qvr")
    run_dir = os.path.join(build, "run")
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    started = machine()
    rows = []  # (what, measured, reference, ratio, goal)
    notes = []

    with tempfile.TemporaryDirectory(prefix="qvplay-report-") as work:
        keys = os.path.join(work, "play.txt")
        play_input(keys)

        # Headless throughput of each bundled game, and its start apart.
        for name, folder in GAMES:
            rom = os.path.join(run_dir, "roms", name + ".qvr")
            whole, _ = median_run([qvplay, "--headless", "--ticks", str(TICKS), "--input", keys, rom], cwd=work)
            start, _ = median_run([qvplay, "--headless", "--ticks", "1", rom], cwd=work)
            drawn, _ = median_run([qvplay, "--headless", "--draw-every-tick", "--ticks", str(TICKS), "--input", keys,
                                   rom], cwd=work)
            per_second = TICKS / max(whole - start, 1e-9)
            rows.append((f"headless, {name}, {TICKS} ticks with play input (start-up apart)",
                         f"{per_second / 1000:.0f}k ticks/s", "60 ticks/s (real time)",
                         f"{per_second / 60:.0f}× real time", "≥ 1000×"))
            notes.append(f"{name}: the whole run {whole * 1000:.0f} ms, of which start-up (a 1-tick run) "
                         f"{start * 1000:.0f} ms; drawing every tick (--draw-every-tick) "
                         f"{TICKS / max(drawn - start, 1e-9) / 1000:.1f}k ticks/s.")

        # Instructions per tick, beside the figures from before the tick was
        # made cheaper.
        for name, _ in GAMES:
            rom = os.path.join(run_dir, "roms", name + ".qvr")
            per_tick = callgrind_per_tick(qvplay, rom, keys, work)
            before = TICK_INSTRUCTIONS_BEFORE[name]
            if per_tick is None:
                notes.append(f"valgrind was not found: {name}'s instructions per tick were not measured.")
                continue
            rows.append((f"headless {name}, instructions per tick with play input (callgrind)",
                         f"{per_tick / 1000:.1f}k", f"before (commit 21505be): {before / 1000:.1f}k",
                         f"{before / per_tick:.2f}× fewer", "≥ 1.3× fewer"))

        # Starting a game from its folder, against from its ROM file.
        folder_start, _ = median_run([qvplay, "--headless", "--ticks", "1",
                                      os.path.join(source, "games", GAMES[0][1]) + "/"], cwd=work)
        rom_start, _ = median_run([qvplay, "--headless", "--ticks", "1",
                                   os.path.join(run_dir, "roms", GAMES[0][0] + ".qvr")], cwd=work)
        rows.append((f"starting {GAMES[0][0]} from its folder (1 headless tick)", f"{folder_start * 1000:.1f} ms",
                     f"from its ROM file: {rom_start * 1000:.1f} ms", f"{folder_start / rom_start:.2f}×", "≤ 1.5×"))

        # Peak memory of a headless game, against the program doing nothing.
        _, help_rss = median_run([qvplay, "--help"], cwd=work)
        for name, _ in GAMES:
            rom = os.path.join(run_dir, "roms", name + ".qvr")
            _, rss = median_run([qvplay, "--headless", "--ticks", str(TICKS), "--input", keys, rom], cwd=work)
            rows.append((f"headless {name}, peak resident memory", f"{rss / 1024:.1f} MiB",
                         f"qvplay --help: {help_rss / 1024:.1f} MiB", f"+{(rss - help_rss) / 1024:.1f} MiB",
                         "≤ 12 MiB"))

        # The program's own start: what --help costs, against a program that does nothing.
        help_cpu = cpu_ms([qvplay, "--help"])
        true_cpu = cpu_ms(["/bin/true"])
        rows.append(("qvplay --help, CPU time (user and system)", f"{help_cpu:.1f} ms",
                     f"/bin/true: {true_cpu:.1f} ms", f"{help_cpu / true_cpu:.1f}×", "≤ 10 ms"))
        modules = {name: mapped_libraries(os.path.join(os.path.dirname(qvplay), f"qvplay_{name}.so"))
                   for name in ("window", "menu", "sound")}
        notes.append(f"qvplay maps {mapped_libraries(qvplay)} shared objects at its start (ldd); SDL's, the menu's "
                     f"and the sound converter's libraries are its modules', loaded when they are needed: "
                     f"a window's (qvplay_window.so, {modules['window']} with theirs), the menu's (qvplay_menu.so, "
                     f"{modules['menu']}), a game folder's sounds' (qvplay_sound.so, {modules['sound']}).")

        # Opening a ROM file whose image is 20 MiB.
        big = os.path.join(work, "big.qvr")
        image_bytes = big_rom(big)
        _, rom_rss = median_run([qvr, "ls", big], cwd=work)
        _, ls_small = median_run([qvr, "ls", os.path.join(run_dir, "roms", GAMES[0][0] + ".qvr")], cwd=work)
        rows.append(("ROM file open, 20 MiB image (qvr ls), peak resident memory", f"{rom_rss / 1024:.1f} MiB",
                     f"the image: {image_bytes / 2**20:.1f} MiB; qvr ls of a small ROM: {ls_small / 1024:.1f} MiB",
                     f"image + {rom_rss / 1024 - image_bytes / 2**20:.1f} MiB", "≤ image + 12 MiB"))

    # Google Benchmark programs.
    streams = benchmark(os.path.join(bench, "stream_bench"))
    whole = streams["BM_LoadWholeStream"][1]
    text = streams["BM_LoadText"][1]
    rows.append(("script stream load (200 KB script)", fmt_ms(whole), f"luaL_loadbuffer of the text: {fmt_ms(text)}",
                 f"{whole / text:.2f}×", "≤ 1.2×"))
    none = streams["BM_StartWithoutUnit"][1]
    unit_stream = streams["BM_StartLoadingUnitStream"][1] - none
    unit_text = streams["BM_StartLoadingUnitText"][1] - none
    rows.append(("unit loaded from its .bs member (loadunit)", fmt_ms(unit_stream), f"from text: {fmt_ms(unit_text)}",
                 f"{unit_stream / unit_text:.2f}×", "≤ 1.3×"))
    notes.append(f"Stream decoding alone: {fmt_ms(streams['BM_DecodeStream'][1])} whole, against "
                 f"{fmt_ms(streams['BM_DecodeStreamPieces'][1])} a piece at a time (system.loadbs's reader).")

    present = benchmark(os.path.join(bench, "present_bench"), filter_="VideoCb|Memcpy")
    video = present["BM_VideoCb/480/560"][1]
    copy = present["BM_PresentMemcpy/480/560"][1]
    rows.append(("video_cb, Tower Climb's 480 × 560 background", fmt_ms(video), f"memcpy of the frame: {fmt_ms(copy)}",
                 f"{video / copy:.2f}×", "≤ 2.5×"))

    # The LCD look: a drawn frame of Egg Catch with each look, less the same
    # frame without it, beside memcpy of the 480 × 272 frame.
    lcd = benchmark(os.path.join(bench, "lcd_bench"))
    frame_copy = lcd["BM_FrameMemcpy"][1]
    plain_frame = lcd["BM_DrawFrame/look:0"][1]
    for look, what in ((1, "soft"), (2, "strong"), (3, "strong, contrast 140, unlit segments"),
                       (4, "contrast 140 alone"), (5, "unlit segments alone")):
        cost = lcd[f"BM_DrawFrame/look:{look}"][1] - plain_frame
        apply_only = lcd[f"BM_LcdApply/look:{look}"][1] - frame_copy
        rows.append((f"LCD look {what}: added to a drawn frame of {GAMES[0][0]}", fmt_ms(cost),
                     f"memcpy of the 480 × 272 frame: {fmt_ms(frame_copy)}; the look's pass alone {fmt_ms(apply_only)}",
                     f"{cost / frame_copy:.1f}×", "≤ 0.3 ms"))

    roms = benchmark(os.path.join(bench, "rom_bench"))
    init = roms["BM_QvromInitBzip2"][1]
    one_pass = roms["BM_Bzip2OnePass"][1]
    rows.append(("in-memory bzip2 ROM (qvrom_init, 840 KB archive)", fmt_ms(init),
                 f"one libbz2 pass: {fmt_ms(one_pass)}", f"{init / one_pass:.2f}×", "≤ 1.05×"))

    # Sprites drawn and erased, beside memcpy moving the pixels they cover
    # where they lie (each sprite row from its first covered pixel to its
    # last, by one call there and one back).
    sprites = benchmark(os.path.join(bench, "sprite_bench"))
    for scene, what in ((0, f"100 sprites of {GAMES[0][0]}'s own pictures"),
                        (1, f"100 sprites of {GAMES[1][0]}'s own pictures")):
        frame = sprites[f"BM_SpriteFrame/scene:{scene}"][1]
        rows_copy = sprites[f"BM_SpriteRowsMemcpy/scene:{scene}"][1]
        rows.append((f"sprites drawn and erased (bk_sprites_blit, bk_sprites_unblit), {what} over its background",
                     fmt_ms(frame), f"memcpy of the pixels they cover, row by row, there and back: {fmt_ms(rows_copy)}",
                     f"{frame / rows_copy:.2f}×", "≤ 2×"))
    notes.append(f"Sprites drawn and erased, 150 made-up sprites of long opaque runs with translucent edges: "
                 f"{fmt_ms(sprites['BM_SpriteFrame/scene:2'][1])}, against "
                 f"{fmt_ms(sprites['BM_SpriteRowsMemcpy/scene:2'][1])} for memcpy of their rows.")
    sound = benchmark(os.path.join(bench, "sound_bench"))
    one, copy = sound["BM_MixOneVoice"][1], sound["BM_CopyTickOutput"][1]
    rows.append(("mixing a tick with one looping mono voice", fmt_ms(one), f"memcpy of the tick's output: {fmt_ms(copy)}",
                 f"{one / copy:.1f}×", "≤ 15×"))
    for run_name, (real, cpu) in sorted(sound.items()):
        notes.append(f"sound_bench {run_name}: {fmt_ms(cpu)}")

    # The watchdog: once a call's deadline passes, the watcher thread (which
    # looks every WATCHER_PERIOD_MS) hooks every Lua instruction; the longest
    # stretch between two calls of that hook is one C function running whole.
    watch = benchmark(os.path.join(bench, "watch_bench"))
    gaps = {}
    for run_name, (real, cpu) in watch.items():
        for kind, label in (("TightLoop", "tight loop"), ("StringFunctions", "string functions"),
                            ("TableOperations", "table operations")):
            if f"BM_WatchGap/{kind}" in run_name:
                gaps[label] = real
    longest = max(gaps.values())
    rows.append(("watchdog, a stuck script: longest stretch between its checks once the 5 s have passed ("
                 + " / ".join(gaps) + ")", " / ".join(fmt_ms(gap) for gap in gaps.values()),
                 f"the watcher's period: {WATCHER_PERIOD_MS} ms",
                 f"stopped by {5 + (WATCHER_PERIOD_MS * 1e6 + longest) / 1e9:.3f} s", "≤ 5.1 s"))

    display, server = start_xvfb()
    if display is not None:
        try:
            window = benchmark(os.path.join(bench, "window_bench"), env=dict(os.environ, DISPLAY=display))
        finally:
            server.terminate()
            server.wait()
        memcpy = window["BM_WindowBytesMemcpy"][0]
        for arg, what in (("0", "every row changed"), ("1", "a sprite moving")):
            real, cpu = window[f"BM_WindowFrameDisplayDepth/{arg}"]
            rows.append((f"windowed frame at scale 2 under Xvfb 24-bit, {what}",
                         f"{fmt_ms(real)} wall, {fmt_ms(cpu)} CPU", f"memcpy of the window's bytes: {fmt_ms(memcpy)}",
                         f"{real / memcpy:.2f}× wall, {cpu / memcpy:.2f}× CPU", "≤ 0.5 ms and ≤ 2×"))
        notes.append(f"The previous windowed path (a 16-bit window, SDL converting at the flip): "
                     f"{fmt_ms(window['BM_WindowFramePrevious16Bit/0'][0])} a frame; the flip alone "
                     f"(the X server's copy) {fmt_ms(window['BM_WindowFlipOnly'][0])}.")
    else:
        notes.append("Xvfb was not found: the windowed frame was not measured.")

    first_frames(qvplay, run_dir, rows, notes)
    battery_and_sound(qvplay, run_dir, rows, notes)
    lcd_frame_rate(qvplay, run_dir, rows, notes)

    lines = ["# Performance", "",
             "Written by `make bench` (`bench/report.py`); do not edit by hand. Every figure stands beside a",
             "reference measured in the same run, on the same machine: the machine may be shared, so the",
             f"ratios are what to compare. Medians of {RUNS} runs or repetitions ({PROBE_RUNS} for the",
             "probes of a player in a window); CPU time for the benchmarks unless a row says wall time.", "",
             f"Measured {time.strftime('%Y-%m-%d %H:%M %Z')} on {started}.", "",
             "| what | measured | reference in the same run | ratio | goal |", "|---|---|---|---|---|"]
    lines += [f"| {' | '.join(row)} |" for row in rows]
    lines += ["", "## Notes", ""] + [f"- {note}" for note in notes]
    lines += ["", "Command: `make bench` (the same as `bench/report.py --build build --out docs/performance.md`)."]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out, "w") as out:
        out.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
