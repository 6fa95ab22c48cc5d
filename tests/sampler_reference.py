"""A plain-Python reading of the parameter sampler, step by step in double
precision, used by the tests (as the expected text) and by the sampler
benchmark (as its reference).

`Reference(network, database)` mirrors `_kvl.ParameterSampler`: `database` maps
(node, number of thresholds) to {hex code: {variable name: value}}.
"""

import math

MODULUS = 2147483647
RANGE = 2147483646.0
INF = math.inf


def _draw(lo, hi, u):
    try:
        low_tail = math.exp(-lo)
    except OverflowError:
        low_tail = INF
    if low_tail >= 2.2250738585072014e-308 and low_tail != INF:
        value = -math.log(low_tail - u * (low_tail - math.exp(-hi)))
    else:
        value = lo - math.log1p(-u * (-math.expm1(lo - hi)))
    return 0.0 if value == 0 else value


def _bin(table, m, c):
    count = 0
    while count < m and table >> (c * m + count) & 1:
        count += 1
    return count


class Reference:
    def __init__(self, network, database):
        self.network = network
        self.database = database
        self.engine = 1

    def uniform(self):
        self.engine = self.engine * 16807 % MODULUS
        x1 = float(self.engine)
        self.engine = self.engine * 16807 % MODULUS
        x2 = float(self.engine)
        c = ((x1 - 1.0) + (x2 - 1.0) * RANGE) / (RANGE * RANGE)
        return min(c, 0.9999999999999999)

    def sample_node(self, d, hex_code, m):
        net = self.network
        inputs = net.inputs(d)
        n = len(inputs)
        term_of = [j for j, term in enumerate(net.logic(d)) for _ in term]
        terms = len(net.logic(d))
        r = sum(1 << k for k, s in enumerate(inputs) if not net.interaction(s, d))
        L, U, T = [0.0] * n, [0.0] * n, [0.0] * m
        for name, value in sorted(self.database[d, m][hex_code].items()):
            {"L": L, "U": U, "T": T}[name[0]][int(name[2:-1]) - 1] = float(value)
        table = int(hex_code, 16) if hex_code else 0
        b = [_bin(table, m, c ^ r) for c in range(1 << n)]

        def lower(c):
            return 0.0 if b[c] == 0 else T[b[c] - 1]

        def upper(c):
            return INF if b[c] == m else T[b[c]]

        def sums(c):
            s = [0.0] * terms
            for k in range(n):
                s[term_of[k]] += U[k] if c >> k & 1 else L[k]
            return s

        def product(s):
            p = 1.0
            for x in s:
                p *= x
            return p

        S = [sums(c) for c in range(1 << n)]
        P = [product(s) for s in S]

        def others(c, j):
            if S[c][j] != 0 and math.isfinite(P[c]):
                return P[c] / S[c][j]
            return product(S[c][:j] + S[c][j + 1 :])

        def sweep_input(i, high, lo, hi):
            j = term_of[i]
            x = U if high else L
            combos = [c for c in range(1 << n) if (c >> i & 1) == high]
            kept = []
            for c in combos:
                rest, R = others(c, j), S[c][j] - x[i]
                kept.append((c, rest, R))
                if rest == 0:
                    continue
                lo = max(lo, lower(c) / rest - R)
                hi = min(hi, upper(c) / rest - R)
            x[i] = _draw(lo, hi, self.uniform())
            for c, rest, R in kept:
                S[c][j] = R + x[i]
                P[c] = S[c][j] * rest

        for _ in range(10):
            for i in range(n):
                sweep_input(i, 0, 0.0, U[i])
            for i in range(n):
                sweep_input(i, 1, L[i], INF)
            for t in range(m):
                lo = 0.0 if t == 0 else T[t - 1]
                hi = INF if t == m - 1 else T[t + 1]
                for c in range(1 << n):
                    if b[c] == t + 1:
                        hi = min(hi, P[c])
                    if b[c] == t:
                        lo = max(lo, P[c])
                T[t] = _draw(lo, hi, self.uniform())
        return L, U, T

    def sample(self, parameter):
        net = self.network
        values = {}
        logic, order = parameter.logic(), parameter.order()
        for d in range(net.size()):
            outdegree = max(len(net.outputs(d)), 1)
            own = logic[d].numOutputs()
            m = own if 1 <= own < outdegree else outdegree
            L, U, T = self.sample_node(d, logic[d].hex(), m)
            name = net.name(d)
            for k, s in enumerate(net.inputs(d)):
                values["L[%s->%s]" % (net.name(s), name)] = L[k]
                values["U[%s->%s]" % (net.name(s), name)] = U[k]
            outputs = net.outputs(d)
            for t in range(m):
                target = net.name(outputs[order[d](t)]) if outputs else ""
                values["T[%s->%s]" % (name, target)] = T[t]
        body = ", ".join(
            '"%s" : %s' % (key, "%.17g" % values[key])
            for key in sorted(values, key=lambda k: k.encode())
        )
        return '{"Parameter":{' + body + "}}"


def load_database(network, path):
    """The one-threshold cell databases of a network's nodes under a resource
    directory, in the form Reference takes."""
    import json

    database = {}
    for d in range(network.size()):
        name = "%d_1%s.json" % (
            len(network.inputs(d)),
            "".join("_%d" % len(t) for t in network.logic(d)),
        )
        with open("%s/CAD/%s" % (path, name)) as f:
            entries = json.loads(f.readline())
        database[d, 1] = {e["Hex"]: e["Instance"] for e in entries}
    return database
