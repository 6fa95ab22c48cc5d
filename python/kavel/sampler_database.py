"""Default sampler database (the cell database files under DIR/CAD).

The parameter sampler starts each node from a representative instance of the
node's logic code: low and high input values L[k] < U[k] for input position k
and a threshold T[1], such that the product over the node's terms of the sum of
each term's inputs lies above T[1] exactly for the input combinations the code
switches on.  Bit k of a combination puts input k at its high value U[k];
the code is read in the raw convention, so for a repressing input the high
value stands for its source below threshold (the sampler reads bin(c XOR r),
r the mask of the repressing input positions).

For every node shape with up to 5 inputs (every split of the inputs into terms,
term sizes ascending as in a network's logic) and one threshold, the database
lists every code that a logic resource of that input count can hold, under any
sign pattern, essential or not: the unate functions.  A unate code g depends on
each input either increasingly or decreasingly (or not at all); with r its
decreasing inputs, h(c) = g(c XOR r) is a monotone function, and one instance
realising h serves g under every sign pattern that admits g (such patterns
differ only on inputs g ignores).

Instances are found by a deterministic search over the per-term weights:
every term's low values sum to 1 and input k adds w[k] at its high value, so
a combination's product is a product of sums 1 + (weights of the term's high
inputs).  Random weights, then repeated perturbations of the weights of every
function found so far, give instances; each gap between consecutive products
of an instance that is wide enough for the margin yields one function, with the
threshold in the gap's geometric middle.  Every instance is rounded to the
digits written and checked again (the products recomputed in the order the
sampler sums and multiplies) before it is written.  Monotone functions for
which the search finds no instance with the margin (no product of sums of that
shape realises them, or none that the search reaches) are left out together
with all their codes; the generator prints how many per shape.

    python -m kavel.sampler_database DIR

writes the files into DIR/CAD; set-up runs it beside the logic resources
generator.
"""

import functools
import itertools
import os
import sys

from kavel import logic_resources

MAX_INPUTS = logic_resources.MAX_INPUTS
# Every product lies at least this factor away from the threshold in the
# written instances; the search asks for a little more, so that rounding to
# the written digits keeps it.
MARGIN = 1.025
SEARCH_MARGIN = 1.03
# Weights stay within this range, products below MAX_PRODUCT.
MIN_WEIGHT = 0.005
MAX_WEIGHT = 3.0
MAX_PRODUCT = 150.0
DIGITS = 7
SEED = 20240611
# The exploration: random weights, then rounds of perturbations until
# STALE_ROUNDS rounds in a row find nothing new (at most MAX_ROUNDS).
INITIAL_SAMPLES = 100000
PERTURBATION_SCALES = (0.05, 0.2, 0.6)
PERTURBATIONS = 16
STALE_ROUNDS = 6
MAX_ROUNDS = 100


def term_splits(n):
    """Every split of n inputs into terms: the term sizes, ascending."""

    def splits(rest, smallest):
        if rest == 0:
            yield ()
            return
        for first in range(smallest, rest + 1):
            for tail in splits(rest - first, first):
                yield (first,) + tail

    return list(splits(n, 1))


def file_name(n, sizes, thresholds=1):
    """Name of the cell database file of a node shape."""
    return "%d_%d%s.json" % (n, thresholds, "".join("_%d" % s for s in sizes))


def _combinations(n):
    """2^n x n matrix: row c holds the bits of combination c."""
    import numpy as np  # slow to load: only writing the cell files needs it

    return (np.arange(1 << n)[:, None] >> np.arange(n)[None, :]) & 1


def _products(weights, sizes):
    """Products of term sums (low values summing to 1 per term) for every row
    of weights and every combination: rows x 2^n."""
    import numpy as np  # slow to load: only writing the cell files needs it

    n = sum(sizes)
    combos = _combinations(n)
    products = np.ones((weights.shape[0], 1 << n))
    start = 0
    for size in sizes:
        part = slice(start, start + size)
        products *= 1.0 + weights[:, part] @ combos[:, part].T
        start += size
    return products


def _max_weight(sizes):
    """The largest weight that keeps every product below MAX_PRODUCT."""
    import numpy as np  # slow to load: only writing the cell files needs it

    low, high = 0.0, MAX_WEIGHT
    if np.prod([1.0 + s * high for s in sizes]) <= MAX_PRODUCT:
        return high
    for _ in range(60):
        mid = (low + high) / 2
        if np.prod([1.0 + s * mid for s in sizes]) <= MAX_PRODUCT:
            low = mid
        else:
            high = mid
    return low


def _functions(weights, sizes):
    """The monotone functions that rows of weights realise with the search
    margin: (tables, row of each, threshold of each).  Bit c of a table is set
    when combination c lies above the threshold."""
    import numpy as np  # slow to load: only writing the cell files needs it

    products = _products(weights, sizes)
    order = np.argsort(products, axis=1, kind="stable")
    ordered = np.take_along_axis(products, order, axis=1)
    wide = ordered[:, 1:] >= ordered[:, :-1] * SEARCH_MARGIN**2
    bits = np.left_shift(np.uint64(1), order.astype(np.uint64))
    above = np.bitwise_or.accumulate(bits[:, ::-1], axis=1)[:, ::-1]
    rows, gaps = np.nonzero(wide)
    tables = above[rows, gaps + 1]
    thresholds = np.sqrt(ordered[rows, gaps] * ordered[rows, gaps + 1])
    return tables, rows, thresholds


def symmetries(sizes):
    """The input permutations that keep a shape: terms of one size exchanged,
    inputs exchanged within a term.  Each is a tuple p: input k moves to p[k]."""
    starts = [sum(sizes[:j]) for j in range(len(sizes))]
    blocks = [tuple(range(start, start + size)) for start, size in zip(starts, sizes)]
    result = set()
    for term_order in itertools.permutations(range(len(sizes))):
        if any(sizes[j] != sizes[t] for j, t in enumerate(term_order)):
            continue
        for inner in itertools.product(*(itertools.permutations(blocks[t]) for t in term_order)):
            p = [0] * sum(sizes)
            for j in range(len(sizes)):
                for k, target in zip(blocks[j], inner[j]):
                    p[k] = target
            result.add(tuple(p))
    return sorted(result)


def search(sizes, seed=SEED):
    """Monotone function table -> (weights, threshold) for a node shape,
    found by the deterministic exploration described above.  The constant
    functions are not included.

    Every function found brings its images under the shape's symmetries (with
    the weights permuted alike), so only one function per orbit is perturbed."""
    import numpy as np  # slow to load: only writing the cell files needs it

    n = sum(sizes)
    found = {}
    if n == 0:
        return found
    rng = np.random.default_rng([seed, n] + list(sizes))
    high = _max_weight(sizes)
    permutations = [list(p) for p in symmetries(sizes)]
    combos = _combinations(n)
    # moved[s][c]: where symmetry s takes combination c.
    moved = [combos @ (1 << np.array(p)) for p in permutations]
    powers = np.left_shift(np.uint64(1), np.arange(1 << n, dtype=np.uint64))
    shifts = np.arange(1 << n, dtype=np.uint64)
    representatives = []

    def collect(weights):
        tables, rows, thresholds = _functions(weights, sizes)
        distinct, first = np.unique(tables, return_index=True)
        count = 0
        for table, i in zip(distinct.tolist(), first.tolist()):
            if table in found:
                continue
            representatives.append(table)
            count += 1
            bits = (tables[i] >> shifts) & np.uint64(1)
            w, threshold = weights[rows[i]], float(thresholds[i])
            for p, where in zip(permutations, moved):
                image = int((bits * powers[where]).sum())
                if image not in found:
                    permuted = np.empty_like(w)
                    permuted[p] = w
                    found[image] = (permuted, threshold)
        return count

    collect(np.exp(rng.uniform(np.log(MIN_WEIGHT), np.log(high), size=(INITIAL_SAMPLES, n))))
    stale = rounds = 0
    while stale < STALE_ROUNDS and rounds < MAX_ROUNDS:
        known = np.array([found[table][0] for table in representatives])
        batch = [
            np.clip(
                np.repeat(known, PERTURBATIONS, axis=0)
                * np.exp(rng.normal(size=(len(known) * PERTURBATIONS, n)) * scale),
                MIN_WEIGHT,
                high,
            )
            for scale in PERTURBATION_SCALES
        ]
        stale = 0 if collect(np.concatenate(batch)) else stale + 1
        rounds += 1
    return found


def _round(x):
    return float("%.*g" % (DIGITS, x))


def _instance_values(sizes, weights, threshold):
    """(L, U, T) of an instance, rounded to the written digits."""
    low, high = [], []
    k = 0
    for size in sizes:
        for _ in range(size):
            low.append(_round(1.0 / size))
            high.append(_round(1.0 / size + weights[k]))
            k += 1
    return low, high, _round(threshold)


def sampler_products(sizes, low, high):
    """Products of every combination, summed and multiplied in the order the
    sampler does (inputs in order within a term, terms in order)."""
    n = len(low)
    products = []
    for c in range(1 << n):
        product, k = 1.0, 0
        for size in sizes:
            total = 0.0
            for _ in range(size):
                total += high[k] if c >> k & 1 else low[k]
                k += 1
            product *= total
        products.append(product)
    return products


def realises(sizes, low, high, threshold, table, margin=MARGIN):
    """Whether an instance puts exactly the combinations of the table above
    its threshold, every product at least the margin factor away from it,
    with 0 < L < U and every value below MAX_PRODUCT."""
    if not all(0 < lo < hi for lo, hi in zip(low, high)) or not 0 < threshold < MAX_PRODUCT:
        return False
    for c, p in enumerate(sampler_products(sizes, low, high)):
        if p >= MAX_PRODUCT:
            return False
        on = table >> c & 1
        if not (p >= threshold * margin if on else p * margin <= threshold):
            return False
    return True


def _constant_instance(sizes, on):
    """An instance of a constant function: every weight 0.5, the threshold
    below the least or above the greatest product."""
    import numpy as np  # slow to load: only writing the cell files needs it

    n = sum(sizes)
    weights = np.full(n, 0.5)
    products = _products(weights[None, :], sizes)[0] if n else np.ones(1)
    threshold = products.min() / 2 if on else products.max() * 2
    return weights, float(threshold)


def relevant_inputs(table, n):
    """Mask of the inputs a function depends on."""
    mask = 0
    for k in range(n):
        if any((table >> c & 1) != (table >> (c ^ 1 << k) & 1) for c in range(1 << n)):
            mask |= 1 << k
    return mask


def flip(table, n, r):
    """Table of g with g(c) = h(c XOR r)."""
    return sum(1 << c for c in range(1 << n) if table >> (c ^ r) & 1)


@functools.lru_cache(maxsize=None)
def sign_variants(table, n):
    """The codes g(c) = h(c XOR r) of a monotone function h for every sign
    pattern r over the inputs h depends on, with their r."""
    relevant = relevant_inputs(table, n)
    r = relevant
    variants = []
    while True:
        variants.append((flip(table, n, r), r))
        if r == 0:
            return variants
        r = (r - 1) & relevant


def _hex(table, n):
    return "%0*X" % (max(1, ((1 << n) + 3) // 4), table)


def _format_instance(low, high, threshold):
    names = {}
    for k, (lo, hi) in enumerate(zip(low, high), 1):
        names["L[%d]" % k] = lo
        names["U[%d]" % k] = hi
    names["T[1]"] = threshold
    return "{" + ",".join('"%s":%s' % (name, repr(names[name])) for name in sorted(names)) + "}"


def shape_database(sizes):
    """(lines, left_out): for a node shape, code -> instance text for every
    unate code with an instance, and the monotone functions without one."""
    n = sum(sizes)
    found = search(sizes)
    everything = (1 << (1 << n)) - 1
    found[0] = _constant_instance(sizes, False)
    found[everything] = _constant_instance(sizes, True)
    entries = {}
    left_out = []
    for table in logic_resources.monotone_functions(n):
        if table not in found:
            left_out.append(table)
            continue
        weights, threshold = found[table]
        low, high, threshold = _instance_values(sizes, weights, threshold)
        if not realises(sizes, low, high, threshold, table):
            left_out.append(table)
            continue
        text = _format_instance(low, high, threshold)
        for code, r in sign_variants(table, n):
            # The sampler reads bin(c XOR r): code(c XOR r) = table(c).
            assert flip(code, n, r) == table
            entries[_hex(code, n)] = text
    return entries, left_out


def write_default_database(directory, max_inputs=MAX_INPUTS, report=print):
    """Writes the cell database of every node shape with up to `max_inputs`
    inputs and one threshold into directory/CAD.  Returns the file names."""
    folder = os.path.join(directory, "CAD")
    os.makedirs(folder, exist_ok=True)
    names = []
    for n in range(max_inputs + 1):
        unate = len(
            {
                code
                for table in logic_resources.monotone_functions(n)
                for code, _ in sign_variants(table, n)
            }
        )
        for sizes in term_splits(n):
            entries, left_out = shape_database(sizes)
            name = file_name(n, sizes)
            document = ",".join(
                '{"Hex":"%s","Instance":%s}' % (code, entries[code]) for code in sorted(entries)
            )
            with open(os.path.join(folder, name), "w", newline="\n") as out:
                out.write("[" + document + "]\n")
            names.append(name)
            report(
                "%s: %d of %d codes; %d monotone functions (%d codes) left out: the "
                "search found no product of sums of this shape that realises them"
                % (name, len(entries), unate, len(left_out), unate - len(entries))
            )
    return names


def main(argv=None):
    return logic_resources.command_line(
        argv, "kavel.sampler_database", "sampler database", "CAD", write_default_database
    )


if __name__ == "__main__":
    sys.exit(main())
