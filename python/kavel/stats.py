"""Estimates from samples."""

import math

# The normal quantile of a two-sided 95 % interval.
Z95 = 1.959963984540054


def share_interval(k, n):
    """The 95 % Wilson score interval (low, high) of a share observed as k
    hits in n uniform draws; (0.0, 1.0) when nothing was drawn."""
    if not 0 <= k <= n:
        raise ValueError("%d hits cannot come from %d draws" % (k, n))
    if n == 0:
        return 0.0, 1.0
    p = k / n
    z2 = Z95 * Z95
    scale = 1 + z2 / n
    center = (p + z2 / (2 * n)) / scale
    half = Z95 * math.sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / scale
    # At k = 0 and k = n the bounds are 0 and 1 exactly (rounding aside).
    low = 0.0 if k == 0 else max(0.0, center - half)
    high = 1.0 if k == n else min(1.0, center + half)
    return low, high
