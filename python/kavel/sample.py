"""Real-valued points of a combinatorial parameter, kept clear of its
thresholds.

`ParameterSampler` draws a point of a parameter's region; many of its points
lie close to a threshold, where a smooth (steep Hill) model of the switching
system needs a very steep slope to show the equilibria the parameter
promises.  `samples` draws until it has points whose every node value
Lambda_d (the product of the node's term sums of low or high input values,
for every combination of its inputs) lies at least a relative `margin` away
from every threshold of the node: |Lambda_d - T| >= margin * T.
"""

import itertools
import json
import math
import numbers

import _kvl
from kavel import resources
from kavel.errors import KavelError, parameter_number, whole_number
from kavel.network import load_network, parameter_graph

DEFAULT_MARGIN = 0.05
DRAWS_PER_SAMPLE = 1000


def margin(network, values):
    """The smallest relative distance |Lambda - T| / T of a point (the
    sampler's "Parameter" values) over every node, input combination and
    threshold of the node; infinity for a network without thresholds."""
    thresholds = {}
    for key, value in values.items():
        if key.startswith("T["):
            thresholds.setdefault(key[2 : key.rindex("->")], []).append(value)
    smallest = float("inf")
    for d in range(network.size()):
        name = network.name(d)
        inputs = network.inputs(d)
        edges = {s: network.name(s) + "->" + name + "]" for s in inputs}
        terms = network.logic(d)
        for combination in itertools.product((False, True), repeat=len(inputs)):
            high = dict(zip(inputs, combination))
            product = 1.0
            for term in terms:
                product *= sum(values[("U[" if high[s] else "L[") + edges[s]] for s in term)
            for threshold in thresholds.get(name, ()):
                if threshold > 0:
                    smallest = min(smallest, abs(product - threshold) / threshold)
    return smallest


def samples(network, index, count=1, minimum=DEFAULT_MARGIN, draws=None, parameter=None):
    """Up to `count` points of parameter `index` of a network (a `Network`,
    a specification text or file) (dicts: "parameter",
    "margin" and the sampler's "Parameter" values) whose margin is at least
    `minimum`, drawn from one sampler; KavelError when `draws` draws (default
    1000 per point asked for) do not give them.  `parameter`: the `Parameter`
    that `index` names, where it is not the parameter graph's own number (a
    database of a shaped space)."""
    network = load_network(network)
    index = whole_number(index, "a parameter number")
    if isinstance(minimum, bool) or not isinstance(minimum, numbers.Real) or not 0 <= minimum < 1:
        raise KavelError(
            "the margin is a share of the threshold from 0 to below 1, not %r" % minimum
        )
    count = whole_number(count, "the count of samples")
    if parameter is None:
        graph = parameter_graph(network)
        parameter = graph.parameter(parameter_number(index, graph.size()))
    try:
        # The sampler reads its cell databases as it is made.
        with resources.logic_path(resources.serving_path(network, sampler=True)):
            sampler = _kvl.ParameterSampler(network)
    except (RuntimeError, ValueError) as error:
        raise KavelError("the sampler failed: %s" % error) from None
    draws = whole_number(draws, "the number of draws", minimum=1, none=True)
    draws = DRAWS_PER_SAMPLE * max(count, 1) if draws is None else draws
    kept = 0
    for _ in range(draws):
        if kept == count:
            return
        try:
            text = sampler.sample(parameter)
        except IndexError:
            raise KavelError(
                "the sampler database holds no instance for a logic code of "
                "parameter %d: the product-of-sums model of its nodes does not "
                "realise it" % index
            ) from None
        except (RuntimeError, ValueError) as error:
            raise KavelError("the sampler failed: %s" % error) from None
        values = json.loads(text)["Parameter"]
        wrong = sorted(
            name
            for name, value in values.items()
            if not (isinstance(value, (int, float)) and math.isfinite(value) and value >= 0)
        )
        if wrong:
            raise KavelError(
                "the sampler database gives %s = %r for parameter %d: its instances "
                "hold no negative values; write the sampler databases anew with "
                "python -m kavel.sampler_database" % (wrong[0], values[wrong[0]], index)
            )
        distance = margin(network, values)
        if distance >= minimum:
            kept += 1
            yield {"parameter": index, "margin": distance, "Parameter": values}
    if kept < count:
        raise KavelError(
            "only %d of %d samples of parameter %d kept a margin of %g from every "
            "threshold in %d draws; ask for a smaller --margin"
            % (kept, count, index, minimum, draws)
        )
