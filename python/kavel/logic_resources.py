"""Default logic resources.

A logic resource file lists, one hexadecimal code per line, the admissible
logic parameters of a node with n inputs and one output threshold.  Bit c of a
code is set when the node is produced above its threshold for input
combination c, where bit t of c is the state of the input at position t.

The admissible functions here are the monotone ones: non-increasing in every
repressing input and non-decreasing in every activating input.  For an
essential node only functions that depend on every input are listed.  Codes are
upper-case, padded to one digit per four bits of the table, and listed in
ascending numeric order.

    python -m kavel.logic_resources DIR

writes the default files for every node shape with up to 5 inputs into
DIR/logic/.  A file lists the codes of its shape in canonical sign order: the r
repressing inputs at positions 0 to r - 1, the activating inputs after them.
The parameter graph maps every code to the input order of the node that reads
the file, so these files serve every network whose nodes have at most 5 inputs.
"""

import argparse
import functools
import os
import sys

MAX_INPUTS = 5

_monotone_cache = {0: (0, 1)}


def monotone_functions(n):
    """Truth tables (ints with 2**n bits) of all non-decreasing functions of n
    variables, in ascending order.

    A non-decreasing function of k variables is a pair f0 <= f1 of
    non-decreasing functions of the first k - 1 variables, f0 taken where
    variable k - 1 is off (the low half of the table) and f1 where it is on.
    """
    if n < 0:
        raise ValueError("the number of inputs must not be negative")
    if n not in _monotone_cache:
        smaller = monotone_functions(n - 1)
        half = 1 << (n - 1)
        tables = [f0 | (f1 << half) for f1 in smaller for f0 in smaller if f0 & ~f1 == 0]
        _monotone_cache[n] = tuple(sorted(tables))
    return _monotone_cache[n]


@functools.lru_cache(maxsize=None)
def _low_mask(n, t):
    """Table bits c with bit t of c off."""
    return sum(1 << c for c in range(1 << n) if not c >> t & 1)


def flip_input(table, n, t):
    """Table of the function with input t negated: f'(c) = f(c ^ 2**t)."""
    low = _low_mask(n, t)
    shift = 1 << t
    return ((table & low) << shift) | ((table >> shift) & low)


def depends_on(table, n, t):
    """Whether the function changes with input t for some combination."""
    return (table ^ (table >> (1 << t))) & _low_mask(n, t) != 0


def codes(n, repressing=(), essential=False):
    """Codes of the admissible functions of n inputs, ascending.

    `repressing` holds the positions of the repressing inputs; every other
    input is activating.
    """
    repressing = sorted(set(repressing))
    if any(not 0 <= t < n for t in repressing):
        raise ValueError("repressing input positions must lie in 0..%d" % (n - 1))
    tables = []
    for table in monotone_functions(n):
        for t in repressing:
            table = flip_input(table, n, t)
        if essential and not all(depends_on(table, n, t) for t in range(n)):
            continue
        tables.append(table)
    tables.sort()
    width = ((1 << n) + 3) // 4
    return ["%0*X" % (width, table) for table in tables]


def file_name(repressing, activating, essential):
    """Name of the logic resource file of a node shape."""
    return "%d_1_%dn_%dp%s.dat" % (
        repressing + activating,
        repressing,
        activating,
        "_E" if essential else "",
    )


def _write(directory, name, lines):
    logic = os.path.join(directory, "logic")
    os.makedirs(logic, exist_ok=True)
    with open(os.path.join(logic, name), "w", newline="\n") as out:
        out.write("".join(line + "\n" for line in lines))


def write_default_resources(directory, max_inputs=MAX_INPUTS):
    """Writes the files of every node shape with up to `max_inputs` inputs,
    repressing inputs first, into directory/logic.  Returns the file names."""
    names = []
    for n in range(max_inputs + 1):
        for r in range(n + 1):
            for essential in (False, True):
                name = file_name(r, n - r, essential)
                _write(directory, name, codes(n, range(r), essential))
                names.append(name)
    return names


def write_resources_for(network, directory):
    """Writes the default files of every node shape with up to as many inputs
    as the network's largest node has into directory/logic (enough for that
    network).  Returns the file names."""
    widest = max((len(network.inputs(i)) for i in range(network.size())), default=0)
    return write_default_resources(directory, widest)


def command_line(argv, module, what, folder, write):
    """Runs a resource writer from the command line: `python -m MODULE DIR`
    calls write(DIR) and reports the files written to DIR/folder."""
    parser = argparse.ArgumentParser(
        prog="python -m " + module,
        description="Write the default %s files into DIR/%s." % (what, folder),
    )
    parser.add_argument("directory", metavar="DIR")
    args = parser.parse_args(argv)
    names = write(args.directory)
    print("wrote %d files to %s" % (len(names), os.path.join(args.directory, folder)))
    return 0


def main(argv=None):
    return command_line(
        argv, "kavel.logic_resources", "logic resource", "logic", write_default_resources
    )


if __name__ == "__main__":
    sys.exit(main())
