"""`python -m kavel` and the `kavel` command: the command-line tool."""

import signal
import sys

from kavel.errors import Terminated, terminate


def run():
    """Loads the tool and runs it; Ctrl-C or SIGTERM while it loads or
    before it reads its command line is one line too."""
    signal.signal(signal.SIGTERM, terminate)
    try:
        from kavel.cli import main  # the whole tool: loaded here, where a stop is caught

        return main()
    except KeyboardInterrupt as stop:
        terminated = isinstance(stop, Terminated)
        sys.stderr.write("kavel: %s\n" % ("terminated" if terminated else "interrupted"))
        return 143 if terminated else 130


if __name__ == "__main__":
    sys.exit(run())
