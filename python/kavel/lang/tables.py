"""Truth tables of rules.

A truth table over n inputs is an int of 2**n bits: bit c is the rule's value
when input t is on exactly for the bits t of c.  A node's logic code is the
truth table in hexadecimal.
"""

from kavel.lang import boolean


def full(n):
    """The table of the constant 1 over n inputs."""
    return (1 << (1 << n)) - 1


def input_mask(n, t):
    """The table of input t itself: bit c set when bit t of c is set."""
    width = 1 << t
    mask = ((1 << width) - 1) << width  # one period: `width` zeros, then ones
    period = width << 1
    while period < 1 << n:
        mask |= mask << period
        period <<= 1
    return mask & full(n)


def table_of_code(code, n):
    """The truth table of a hexadecimal logic code of a node with n inputs."""
    if isinstance(code, int):
        return code & full(n)
    return int(code, 16) & full(n) if code else 0


def depends(table, n, t):
    """Whether the function depends on input t."""
    on = input_mask(n, t)
    return ((table & on) >> (1 << t)) != (table & ~on & full(n))


def direction(table, n, t):
    """+1 when the function is non-decreasing in input t, -1 when
    non-increasing, 0 when it ignores t, None when it is neither."""
    on = input_mask(n, t)
    high = (table & on) >> (1 << t)  # f with input t on, at the positions of t off
    low = table & ~on & full(n)  # f with input t off
    if high == low:
        return 0
    if low & ~high == 0:
        return 1
    if high & ~low == 0:
        return -1
    return None


def table(tree, inputs):
    """The truth table of a rule tree over `inputs` (a list of names); every
    name the rule reads must be among them."""
    n = len(inputs)
    everything = full(n)
    masks = {name: input_mask(n, t) for t, name in enumerate(inputs)}

    def leaf(t):
        if t[0] == "const":
            return everything if t[1] else 0
        if t[0] == "var":
            return masks[t[1]]
        on = masks[t[1]]  # a level comparison of a Boolean species
        return (on if 1 in t[2] else 0) | (everything & ~on if 0 in t[2] else 0)

    def node(kind, values):
        if kind == "not":
            return everything & ~values[0]
        if kind == "and":
            result = everything
            for value in values:
                result &= value
            return result
        if kind == "or":
            result = 0
            for value in values:
                result |= value
            return result
        a, b = values
        if kind == "xor":
            return a ^ b
        if kind == "imp":
            return (everything & ~a) | b
        return everything & ~(a ^ b)

    return boolean.fold(tree, leaf, node)


def prime_terms(table, n):
    """The prime implicants of a function that is monotone in every input it
    depends on, as lists of (input position, value) pairs; [] for the constant
    0 and [[]] for the constant 1.  ValueError when it is not monotone."""
    signs = {}
    for t in range(n):
        d = direction(table, n, t)
        if d is None:
            raise ValueError("the function is not monotone in input %d" % t)
        if d:
            signs[t] = d
    relevant = sorted(signs)
    found = []
    subsets = sorted(range(1 << len(relevant)), key=lambda s: (s.bit_count(), s))
    for subset in subsets:
        if any(prime & subset == prime for prime in found):
            continue
        c = 0
        for k, t in enumerate(relevant):
            value = signs[t] > 0 if subset >> k & 1 else signs[t] < 0
            if value:
                c |= 1 << t
        if table >> c & 1:
            found.append(subset)
    return [
        [(t, signs[t] > 0) for k, t in enumerate(relevant) if subset >> k & 1] for subset in found
    ]


def cover_terms(table, n):
    """Products whose sum is the function, for any function (`prime_terms`
    for the monotone ones is minimal; this one need not be): split on the
    first input it depends on, x & f1 | !x & f0, keeping what both halves
    share (f0 & f1) free of x.  Lists of (input position, value) pairs as in
    `prime_terms`."""
    everything = full(n)
    if table == 0:
        return []
    if table == everything:
        return [[]]
    t = next(t for t in range(n) if depends(table, n, t))
    on = input_mask(n, t)
    shift = 1 << t
    high = table & on
    high |= high >> shift  # f with input t on, on both halves
    low = table & ~on & everything
    low |= low << shift  # f with input t off, on both halves
    both = high & low
    return (
        cover_terms(both, n)
        + [[(t, True)] + term for term in cover_terms(high & ~both, n)]
        + [[(t, False)] + term for term in cover_terms(low & ~both, n)]
    )
