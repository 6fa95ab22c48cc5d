"""kavel sample: real-valued points of a parameter, clear of its thresholds."""

import json

from kavel.cli.options import count, positive, share
from kavel.network import load_network
from kavel.query import Results
from kavel.results.format import is_database
from kavel.sample import samples


def register(commands):
    parser = commands.add_parser(
        "sample",
        help="real-valued points of a parameter, clear of its thresholds",
        description="Draw real-valued points of one parameter's region (JSON lines: the "
        "parameter, the margin reached and the sampler's values) whose every node value lies "
        "at least a relative MARGIN away from every threshold of the node, so that a smooth "
        "model with a moderate Hill coefficient shows the same equilibria.",
    )
    parser.add_argument("network", metavar="NETWORK|DATABASE")
    parser.add_argument("index", type=count, metavar="INDEX")
    parser.add_argument(
        "--count", type=positive, default=1, metavar="K", help="how many points (default 1)"
    )
    parser.add_argument(
        "--margin",
        type=share,
        default=0.05,
        metavar="SHARE",
        help="the smallest relative distance |value - threshold| / threshold "
        "(default 0.05; 0 keeps every point the sampler draws)",
    )
    return parser


def run(args, out):
    parameter = None
    if is_database(args.network):
        with Results(args.network) as results:
            # The database numbers parameters within its (possibly shaped) space.
            network, parameter = results.parameter_of(args.index)
    else:
        network = load_network(args.network)
    for point in samples(network, args.index, args.count, args.margin, parameter=parameter):
        out.write(json.dumps(point, ensure_ascii=False) + "\n")
        out.flush()
    return 0
