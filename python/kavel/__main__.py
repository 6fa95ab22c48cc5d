"""`python -m kavel` and the `kavel` command: the command-line tool."""

import signal
import sys

import kavel
from kavel.errors import Terminated, terminate


def run():
    """Loads the tool and runs it; Ctrl-C or SIGTERM while it loads or
    before it reads its command line is one line too."""
    signal.signal(signal.SIGTERM, terminate)
    try:
        return kavel.cli.main()  # the whole tool loads here, on first use, where a stop is caught
    except KeyboardInterrupt as stop:
        terminated = isinstance(stop, Terminated)
        sys.stderr.write("kavel: %s\n" % ("terminated" if terminated else "interrupted"))
        return 143 if terminated else 130


if __name__ == "__main__":
    sys.exit(run())
