"""`python -m kavel` and the `kavel` command: the command-line tool."""

import signal
import sys


class _Terminated(KeyboardInterrupt):
    """SIGTERM while the tool loads."""


def _terminate(signum, frame):
    raise _Terminated()


def run():
    """Loads the tool and runs it; Ctrl-C or SIGTERM while it loads is one
    line too (the tool handles them itself once it runs)."""
    signal.signal(signal.SIGTERM, _terminate)
    try:
        from kavel.cli import main  # the whole tool: loaded here, where a stop is caught

        signal.signal(signal.SIGTERM, signal.SIG_DFL)
    except KeyboardInterrupt as stop:
        terminated = isinstance(stop, _Terminated)
        sys.stderr.write("kavel: %s\n" % ("terminated" if terminated else "interrupted"))
        return 143 if terminated else 130
    return main()


if __name__ == "__main__":
    sys.exit(run())
