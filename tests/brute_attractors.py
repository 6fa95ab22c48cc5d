"""Attractors by brute force, for the tests: the asynchronous graph of all
2^n states built in full, its strong components by scipy."""

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components


def brute_force(inputs, tables, boolean):
    """Minimal Morse sets of the asynchronous graph as (AND, OR, size): the
    recurrent strong components that reach no other recurrent one."""
    n = len(inputs)
    x = np.arange(1 << n, dtype=np.int64)
    exits = []
    for d in range(n):
        combination = np.zeros_like(x)
        for t, s in enumerate(inputs[d]):
            combination |= ((x >> s) & 1) << t
        table = np.array([tables[d] >> c & 1 for c in range(1 << len(inputs[d]))])
        exits.append(table[combination] != (x >> d) & 1)
    fixed = ~np.any(exits, axis=0)
    sources, targets = [x[fixed]], [x[fixed]]
    for d in range(n):
        keep = exits[d] if boolean else exits[d] & ~exits[d][x ^ (1 << d)]
        sources.append(x[keep])
        targets.append(x[keep] ^ (1 << d))
    sources, targets = np.concatenate(sources), np.concatenate(targets)
    matrix = csr_matrix((np.ones(len(sources)), (sources, targets)), shape=(1 << n, 1 << n))
    count, labels = connected_components(matrix, directed=True, connection="strong")
    recurrent = np.bincount(labels, minlength=count) > 1
    recurrent[labels[fixed]] = True
    upper, lower = labels[sources], labels[targets]
    step = upper != lower
    upper, lower = upper[step], lower[step]
    below = np.zeros(count, dtype=bool)  # reaches another recurrent component
    while True:
        grown = below.copy()
        grown[upper[recurrent[lower] | below[lower]]] = True
        if (grown == below).all():
            break
        below = grown
    found = []
    for component in np.flatnonzero(recurrent & ~below):
        members = x[labels == component]
        found.append(
            (int(np.bitwise_and.reduce(members)), int(np.bitwise_or.reduce(members)), len(members))
        )
    return sorted(found)
