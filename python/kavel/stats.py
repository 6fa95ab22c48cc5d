"""Estimates from sampled parameters."""

import math

Z95 = 1.959963984540054  # two-sided 95% quantile of the standard normal distribution


def share_interval(k, n, z=Z95):
    """Wilson score interval (low, high) of the share k / n of a sample of n;
    (0.0, 1.0) for an empty sample."""
    if not 0 <= k <= n:
        raise ValueError("a share needs 0 <= k <= n, not k=%r, n=%r" % (k, n))
    if n == 0:
        return 0.0, 1.0
    p = k / n
    denominator = 1 + z * z / n
    centre = (p + z * z / (2 * n)) / denominator
    half = z * math.sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / denominator
    # At k = 0 and k = n the bounds are 0 and 1 exactly (rounding aside).
    low = 0.0 if k == 0 else max(0.0, centre - half)
    high = 1.0 if k == n else min(1.0, centre + half)
    return low, high
