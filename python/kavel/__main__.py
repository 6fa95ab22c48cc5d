"""`python -m kavel` runs the kavel command-line tool."""

import sys

from kavel.cli import main

sys.exit(main())
