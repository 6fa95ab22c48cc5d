"""Progress of a sweep: a bar with rate and time left on a terminal (tqdm),
plain periodic lines otherwise, nothing when quiet."""

import os
import sys
import time


def _duration(seconds):
    seconds = int(round(seconds))
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class Lines:
    """One line every `every` seconds: done, share, rate and time left."""

    def __init__(self, total, stream, every=10.0):
        self.total = total
        self.stream = stream
        self.every = every
        self.done = 0
        self.start = self.last = time.monotonic()

    def update(self, n):
        self.done += n
        now = time.monotonic()
        if now - self.last < self.every or self.done >= self.total:
            return
        self.last = now
        rate = self.done / max(now - self.start, 1e-9)
        left = (self.total - self.done) / rate if rate > 0 else 0.0
        self.stream.write(
            "kavel: %d of %d parameters (%.1f%%), %.0f per second, %s left\n"
            % (self.done, self.total, 100.0 * self.done / self.total, rate, _duration(left))
        )
        self.stream.flush()

    def close(self):
        pass


class Quiet:
    def update(self, n):
        pass

    def close(self):
        pass


def _width(stream):
    try:
        return os.get_terminal_size(stream.fileno()).columns
    except (OSError, ValueError, AttributeError):
        return 0


def progress(total, mode="auto", stream=None):
    """A progress reporter with update(n) and close().  mode: "auto" (a bar
    on a terminal, lines otherwise), "bar", "lines" or "none"."""
    stream = stream or sys.stderr
    if mode == "none" or total == 0:
        return Quiet()
    if mode == "auto":
        mode = "bar" if stream.isatty() else "lines"
    if mode == "bar":
        from tqdm import tqdm  # slow to load: only a terminal's bar needs it

        # Some terminals report no size, and tqdm draws nothing in none: they get 80 x 24.
        sized = _width(stream) > 0
        return tqdm(
            total=total,
            unit="param",
            unit_scale=True,
            file=stream,
            dynamic_ncols=sized,
            ncols=None if sized else 80,
            nrows=None if sized else 24,
            smoothing=0.1,
        )
    return Lines(total, stream)
