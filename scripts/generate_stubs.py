"""Regenerates python/_kvl.pyi, the type stubs of the _kvl module, with
pybind11-stubgen, so that editors complete every class and signature.

    .venv/bin/python scripts/generate_stubs.py [OUTPUT]

describes the module installed in the environment (run scripts/setup.sh after
changing a binding, then this).  A few bindings
show C++ iterator types in their signatures; they are written as typing.Any.
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = os.path.join(ROOT, "python", "_kvl.pyi")
CPP_TYPES = r".*(__gnu_cxx|Range<|::?vector<|::?allocator<).*"


def tidy(text):
    """Stub text with the C++ placeholders turned into typing.Any."""
    lines = []
    for line in text.split("\n"):
        if re.search(r"\(self(, \w+: \.\.\.)+\)", line):
            # A constructor from C++ iterators: its parameter names are C++ noise.
            line = re.sub(r"\(self(, \w+: \.\.\.)+\)", "(self, *args: typing.Any)", line)
        line = re.sub(r"-> \.\.\.:", "-> typing.Any:", line)
        line = re.sub(r"(\w): \.\.\.([,)])", r"\1: typing.Any\2", line)
        lines.append(line)
    return "\n".join(lines)


def main(argv):
    target = argv[0] if argv else TARGET
    with tempfile.TemporaryDirectory() as out:
        subprocess.run(
            [
                sys.executable,
                "-m",
                "pybind11_stubgen",
                "_kvl",
                "-o",
                out,
                "--exit-code",
                "--ignore-invalid-expressions",
                CPP_TYPES,
            ],
            check=True,
        )
        with open(os.path.join(out, "_kvl.pyi")) as f:
            text = tidy(f.read())
    compile(text, target, "exec")
    with open(target, "w") as f:
        f.write(text)
    print("wrote %s" % target)


if __name__ == "__main__":
    main(sys.argv[1:])
