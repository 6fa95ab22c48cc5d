"""Seeded fuzz tests: random and mutated inputs against every class and parser.

Each target runs in a fresh child interpreter, so that a crash (a signal, a
sanitizer report) fails its test instead of ending the suite.  The child
requires of every call either a result or one of the exceptions the library
promises (ValueError, IndexError, TypeError, OverflowError, RuntimeError,
MemoryError); a UnicodeError, any other exception, a signal or a time-out is a
failure, reported with the seed and the call that caused it.  After a failed
call the object must still answer its probe (it is left usable), and objects
that parse or pickle must come back equal.

Environment:
  KVL_FUZZ_ROUNDS  rounds per target (default 150; 40 under the sanitizers);
                   a long manual run: KVL_FUZZ_ROUNDS=20000 pytest tests/test_fuzz.py
  KVL_FUZZ_SEED    base seed (default 2026); each target adds its own offset
"""

import itertools
import os
import pickle
import random
import subprocess
import sys
import traceback

import pytest

ALLOWED = (
    ValueError,
    IndexError,
    TypeError,
    OverflowError,
    RuntimeError,
    MemoryError,
    StopIteration,
)
SANITIZED = bool(os.environ.get("KVL_SANITIZED"))
ROUNDS = int(os.environ.get("KVL_FUZZ_ROUNDS", "40" if SANITIZED else "150"))
SEED = int(os.environ.get("KVL_FUZZ_SEED", "2026"))
CHILD_TIMEOUT = 120 + ROUNDS  # seconds; a hang fails the target

# --------------------------------------------------------------------------
# Inputs

# Integers at the edges: negatives, the 32/64-bit limits, far beyond them.
# Mid-sized counts (2**20 .. 2**28) are left out on purpose: they are valid
# requests for large structures, which is work, not a fault.
INTS = [
    0,
    1,
    2,
    3,
    4,
    5,
    7,
    8,
    63,
    64,
    65,
    255,
    2**31 - 1,
    2**32,
    2**32 + 1,
    2**62,
    2**63 - 1,
    2**63,
    2**64 - 1,
    2**64,
    2**100,
    -1,
    -2,
    -(2**63),
    -(2**64),
]
TEXTS = [
    "",
    " ",
    ":",
    "[",
    "]",
    "[]",
    "[[]]",
    "{}",
    "null",
    "0",
    "-1",
    "1e999",
    '"x"',
    "[[1],[0]]",
    "[[0]]",
    "[[2],[]]",
    "[[1,2],[2],[]]",
    "X : ~Y\nY : X",
    "X : X",
    "X : (Y)(~Z)\nY : X\nZ : Y : E",
    "A : B + C\nB : A\nC : ~A",
    "a|b",
    "(a*b)+",
    "(",
    ")",
    "*",
    "a||",
    '[1,2,"F"]',
    '[[2,1,"E"],[1,0,[0]]]',
    "\x00",
    "\udcff",
    "é",
    "\u2603",
    "FC",
    '{"poset":[[]],"annotations":[["x"]]}',
    "/nonexistent/file",
    "/etc/hostname",
    "/tmp",
    "/proc/self/status",
]
BYTES = [b"\xff", b"x\xff : x\xff", b"\xc0\x80", b"\xed\xa0\x80", b'["\xff"]', b"A\x00:B"]
SPECIAL = '[]{}(),:;"\\~+-*|.@ \n\t\x00\xff0123456789eE'


def mutate(rng, text):
    """A random edit of text: flips, insertions, deletions, repetition, nesting."""
    chars = list(text)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(6)
        pos = rng.randint(0, len(chars))
        if kind == 0 and chars:
            chars[min(pos, len(chars) - 1)] = rng.choice(SPECIAL)
        elif kind == 1:
            chars.insert(pos, rng.choice(SPECIAL))
        elif kind == 2 and chars:
            del chars[min(pos, len(chars) - 1) : min(pos, len(chars) - 1) + rng.randint(1, 4)]
        elif kind == 3:
            chars[pos:pos] = chars[pos : pos + rng.randint(1, 8)] * rng.randint(1, 5)
        elif kind == 4:
            depth = rng.choice([1, 5, 100, 5000])
            chars[pos:pos] = list("[" * depth + "]" * rng.choice([0, depth]))
        else:
            chars.insert(pos, str(rng.choice(INTS)))
    return "".join(chars)


def random_value(rng, objects, depth=0):
    """A random argument: numbers, texts, bytes, containers or library objects."""
    kind = rng.randrange(10 if depth < 2 else 6)
    if kind == 0:
        return rng.choice(INTS)
    if kind == 1:
        return rng.randrange(12)
    if kind == 2:
        return rng.choice(TEXTS)
    if kind == 3:
        return mutate(rng, rng.choice(TEXTS))
    if kind == 4:
        return rng.choice(BYTES)
    if kind == 5:
        return rng.choice(objects) if objects else None
    if kind == 6:
        return [random_value(rng, objects, depth + 1) for _ in range(rng.randrange(4))]
    if kind == 7:
        return [
            [rng.randrange(6) for _ in range(rng.randrange(3))] for _ in range(rng.randrange(5))
        ]
    if kind == 8:
        return {
            rng.randrange(4): random_value(rng, objects, depth + 1) for _ in range(rng.randrange(3))
        }
    return tuple(random_value(rng, objects, depth + 1) for _ in range(rng.randrange(4)))


def split_top(text):
    """Splits at the commas outside brackets."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(text):
        depth += ch == "["
        depth -= ch == "]"
        if ch == "," and depth == 0:
            parts.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        parts.append(text[start:].strip())
    return parts


def signatures(function, name):
    """Argument type texts (self excluded) of each overload in a binding's docstring."""
    found = []
    for line in (getattr(function, "__doc__", None) or "").splitlines():
        line = line.strip()
        if line[:1].isdigit():
            line = line.split(". ", 1)[-1]
        if not line.startswith(name + "(") or ") ->" not in line:
            continue
        args = split_top(line[len(name) + 1 : line.rindex(") ->")])
        types = [a.split(":", 1)[1].strip() for a in args if ":" in a]
        found.append(types[1:] if args and args[0].startswith("self") else types)
    return found


def typed_value(rng, kind, objects):
    """A random value of the type a binding's signature names (often an edge case)."""
    if rng.random() < 0.1:
        return random_value(rng, objects)
    inner = kind[kind.find("[") + 1 : kind.rfind("]")] if "[" in kind else ""
    if kind.startswith("collections.abc.Sequence") or kind.startswith("list"):
        return [typed_value(rng, inner, objects) for _ in range(rng.choice([0, 1, 2, 3, 5, 8]))]
    if kind.startswith("collections.abc.Set") or kind.startswith("set"):
        return {hashable(rng, typed_value(rng, inner, objects)) for _ in range(rng.randrange(5))}
    if kind.startswith("collections.abc.Mapping") or kind.startswith("dict"):
        key, value = split_top(inner)
        return {
            hashable(rng, typed_value(rng, key, objects)): typed_value(rng, value, objects)
            for _ in range(rng.randrange(4))
        }
    if kind.startswith("tuple"):
        return tuple(typed_value(rng, k, objects) for k in split_top(inner))
    if "SupportsInt" in kind or kind == "int":
        return rng.randrange(10) if rng.random() < 0.75 else rng.choice(INTS)
    if kind == "bool":
        return rng.random() < 0.5
    if kind == "str":
        return rng.choice(TEXTS) if rng.random() < 0.5 else mutate(rng, rng.choice(TEXTS))
    if "Callable" in kind:
        return lambda *args: rng.random() < 0.5
    name = kind.rsplit(".", 1)[-1]
    matching = [
        o
        for o in objects
        if type(o).__name__ == name or any(c.__name__ == name for c in type(o).__mro__)
    ]
    return rng.choice(matching) if matching else random_value(rng, objects)


def hashable(rng, value):
    try:
        hash(value)
        return value
    except TypeError:
        return rng.choice(INTS)


def arguments(rng, function, name, objects):
    overloads = signatures(function, name)
    if not overloads or rng.random() < 0.2:
        return [random_value(rng, objects) for _ in range(rng.randrange(4))]
    return [typed_value(rng, kind, objects) for kind in rng.choice(overloads)]


# --------------------------------------------------------------------------
# Per-class samples (valid instances to start from); a class without an entry
# starts from its default constructor.


def samples(kvl):
    network = kvl.Network("X : ~Y\nY : X + Z\nZ : ~X : E")
    graph = kvl.ParameterGraph(network)
    parameter = graph.parameter(graph.size() // 2)
    domain_graph = kvl.DomainGraph(parameter)
    decomposition = kvl.MorseDecomposition(domain_graph.digraph())
    components = kvl.StrongComponents(kvl.Digraph([[1], [0, 2], [], [3]]))
    annotation = kvl.Annotation()
    annotation.append("FP { 0, 1 }")
    nfa = kvl.CompileRegexToNFA("(ab)*|c")
    labelled = kvl.LabelledMultidigraph()
    labelled.add_vertex()
    labelled.add_vertex()
    labelled.add_edge(0, 1, "a")
    return {
        "Annotation": [annotation],
        "Component": [list(components)[0]],
        "ComponentContainer": [components.recurrentComponents()],
        "ComponentIterator": [components.begin()],
        "Components": [components],
        "Configuration": [kvl.Configuration()],
        "Digraph": [kvl.Digraph([[1, 2], [2], [0], []])],
        "Domain": [kvl.Domain([2, 2, 2])],
        "DomainGraph": [domain_graph],
        "LabelledMultidigraph": [labelled],
        "LogicParameter": [kvl.LogicParameter(2, 1, "E")],
        "MorseDecomposition": [decomposition],
        "MorseGraph": [kvl.MorseGraph(domain_graph)],
        "NFA": [nfa],
        "Network": [network],
        "OrderParameter": [kvl.OrderParameter(3, 4)],
        "Parameter": [parameter],
        "ParameterGraph": [graph],
        "Poset": [kvl.Poset([[1, 2], [3], [3], []])],
    }


PROBES = ("stringify", "size", "num_vertices", "specification", "get_path", "hex", "str", "type")


def probe(obj):
    """Reads the object through a cheap accessor; it must answer or refuse
    with a promised error (text it returns must decode)."""
    for name in PROBES:
        method = getattr(obj, name, None)
        if method is not None:
            call("probe %s.%s" % (type(obj).__name__, name), method)
            return


def methods_of(cls):
    names = [n for n in dir(cls) if not n.startswith("_")]
    names += [
        n
        for n in (
            "__iter__",
            "__getitem__",
            "__call__",
            "__eq__",
            "__str__",
            "__getstate__",
            "__setstate__",
        )
        if n in vars(cls)
    ]
    return sorted(set(names))


# Messages of the standard library or the JSON library that reach the user
# unexplained.
UNINFORMATIVE = (
    "[json.exception",
    "vector::",
    "basic_string::",
    "std::bad_alloc",
    "map::at",
    "stoul",
    "stoi",
)


class Failure(Exception):
    pass


def call(what, f, *args):
    """Runs f(*args); returns (True, result) or (False, exception) for a promised error."""
    try:
        result = f(*args)
        if hasattr(result, "__next__"):
            result = list(itertools.islice(result, 200))
        return True, result
    except UnicodeError as e:
        raise Failure("%s raised %r" % (what, e)) from e
    except ALLOWED as e:
        if any(str(e).startswith(text) for text in UNINFORMATIVE):
            raise Failure("%s raised %r, which does not say what went wrong" % (what, e)) from e
        return False, e
    except Exception as e:  # noqa: BLE001 - anything else is the fault we look for
        raise Failure("%s raised %r" % (what, e)) from e


# --------------------------------------------------------------------------
# Child-side targets


def fuzz_class(kvl, rng, name, rounds):
    """Random calls on fresh, uninitialised and used instances of one class."""
    cls = getattr(kvl, name)
    pool = [o for objs in samples(kvl).values() for o in objs]
    instances = list(samples(kvl).get(name, []))
    ok, default = call("%s()" % name, cls)
    if ok:
        instances.append(default)
    methods = methods_of(cls)
    for _ in range(rounds):
        # An instance without __init__ must refuse every use with an exception.
        bare = cls.__new__(cls)
        for method in rng.sample(methods, min(3, len(methods))):
            args = [random_value(rng, pool) for _ in range(rng.randrange(3))]
            ok, _ = call(
                "%s.__new__ then %s%r" % (name, method, tuple(args)),
                getattr(cls, method),
                bare,
                *args,
            )
            if ok and method == "__setstate__":
                break  # a valid state made it a complete object
            if ok and method != "__eq__":
                raise Failure("%s.%s on an uninitialised instance gave a result" % (name, method))
        if not instances or not methods:
            continue
        if rng.random() < 0.3:
            # A constructor with arguments of the types it takes.
            args = arguments(rng, cls.__init__, "__init__", pool + instances)
            ok, result = call("%s%r" % (name, tuple(args)), cls, *args)
            if ok:
                probe(result)
                instances[rng.randrange(len(instances))] = result
            continue
        obj = rng.choice(instances)
        method = rng.choice(methods)
        function = getattr(cls, method)
        args = arguments(rng, function, method, pool + instances)
        what = "%s.%s%r" % (name, method, tuple(args))
        ok, result = call(what, function, obj, *args)
        probe(obj)
        if ok and isinstance(result, cls) and len(instances) < 12:
            instances.append(result)
    # Iterators over every iterable sample, and instances of the iterator classes.
    for obj in instances:
        if hasattr(obj, "__iter__"):
            it = iter(obj)
            list(itertools.islice(it, 100))
            kind = type(it)
            call("%s iterator made by __new__" % name, next, kind.__new__(kind))


def fuzz_pickles(kvl, rng, rounds):
    """Round trips of every picklable sample; random states never break an object."""
    pool = [o for objs in samples(kvl).values() for o in objs]
    picklable = [
        (name, obj)
        for name, objs in samples(kvl).items()
        for obj in objs
        if "__setstate__" in vars(type(obj))
    ]
    for name in dir(kvl):
        cls = getattr(kvl, name)
        if isinstance(cls, type) and "__setstate__" in vars(cls):
            ok, default = call("%s()" % name, cls)
            if ok:
                picklable.append((name, default))
    # States hold library objects, which compare by their own pickles.  Every
    # protocol, 0 to the highest, writes and reads them back.
    protocols = range(pickle.HIGHEST_PROTOCOL + 1)
    for protocol, (name, obj) in itertools.product(protocols, picklable):
        if pickle.dumps(pickle.loads(pickle.dumps(obj, protocol))) != pickle.dumps(obj):
            raise Failure(
                "%s does not pickle back equal under protocol %d: %r"
                % (name, protocol, obj.__getstate__())
            )
    # The other classes refuse under every protocol, with an exception.
    for name, objs in samples(kvl).items():
        for obj, protocol in itertools.product(objs[:1], protocols):
            if "__setstate__" not in vars(type(obj)):
                call("pickle.dumps(%s, %d)" % (name, protocol), pickle.dumps, obj, protocol)
    for _ in range(rounds):
        name, obj = rng.choice(picklable)
        cls = type(obj)
        state = obj.__getstate__()
        kind = rng.randrange(3)
        if kind == 0:
            state = tuple(random_value(rng, pool) for _ in range(len(state)))
        elif kind == 1:
            state = tuple(mutate(rng, s) if isinstance(s, str) else s for s in state)
        else:
            state = tuple(random_value(rng, pool) for _ in range(rng.randrange(4)))
        before = pickle.dumps(obj)
        ok, _ = call("%s.__setstate__(%r)" % (name, state), obj.__setstate__, state)
        if not ok and pickle.dumps(obj) != before:
            raise Failure("a failed %s.__setstate__ changed the object" % name)
        fresh = cls.__new__(cls)
        ok, _ = call("fresh %s.__setstate__(%r)" % (name, state), fresh.__setstate__, state)
        if ok:
            protocol = rng.choice(protocols)
            if pickle.dumps(pickle.loads(pickle.dumps(fresh, protocol))) != pickle.dumps(fresh):
                raise Failure(
                    "%s from state %r does not pickle back equal under protocol %d"
                    % (name, state, protocol)
                )
        else:
            probe_call = getattr(fresh, "__getstate__")
            ok, _ = call("%s after a failed __setstate__" % name, probe_call)
            if ok:
                raise Failure("%s answered after a failed __setstate__" % name)


# Seed texts per parser, besides the stringify() texts of the samples.
PARSERS = {
    "Digraph": ["[[1,2],[2],[]]", "[[0]]", "[]"],
    "Poset": ["[[1,2],[3],[3],[]]", "[[1],[0]]"],
    "Annotation": ['["FC","FP { 0, 1 }"]', "[]"],
    "MorseGraph": ['{"poset":[[1],[]],"annotations":[["a"],["b"]]}'],
    "LogicParameter": ['[2,1,"E"]', '[3,1,"FE"]'],
    "OrderParameter": ["[0,2,1]", "[]"],
    "Parameter": ['[[[1,1,"1"],[1,1,"2"]],[[0],[0]]]'],
}
# Objects to parse into, for classes whose default object cannot take a text.
PARSE_TARGETS = {"Parameter": lambda kvl: kvl.Parameter(kvl.Network("X : ~Y\nY : X"))}


def fuzz_parsers(kvl, rng, rounds):
    """Mutated texts for every class that parses its own stringify() text;
    what parses must stringify and parse back the same."""
    texts = {}
    for name, objs in samples(kvl).items():
        if hasattr(objs[0], "parse") and hasattr(objs[0], "stringify"):
            texts[name] = PARSERS.get(name, []) + [o.stringify() for o in objs]
    for name in dir(kvl):
        cls = getattr(kvl, name)
        if isinstance(cls, type) and hasattr(cls, "parse") and hasattr(cls, "stringify"):
            texts.setdefault(name, list(PARSERS.get(name, [])))

    def target(name):
        make = PARSE_TARGETS.get(name, lambda kvl: getattr(kvl, name)())
        return make(kvl)

    for _ in range(rounds):
        name = rng.choice(sorted(texts))
        text = mutate(rng, rng.choice(texts[name] + TEXTS[:10]))
        ok, obj = call("%s()" % name, target, name)
        if not ok:
            continue
        ok, _ = call("%s.parse(%r)" % (name, text), obj.parse, text)
        probe(obj)
        if ok:
            # A text may parse into a parameter that does not fit its network;
            # the object then refuses to be written, with a promised error.
            ok, first = call("%s.stringify after parse(%r)" % (name, text), obj.stringify)
        if ok:
            again = target(name)
            ok, _ = call("%s.parse of its own text %r" % (name, first), again.parse, first)
            if not ok or again.stringify() != first:
                raise Failure(
                    "%s parsed %r but does not read back its text %r" % (name, text, first)
                )
            if len(texts[name]) < 30:
                texts[name].append(text)
    specs = ["X : ~Y\nY : X", "A : (B)(~C)\nB : A + C\nC : ~A : E", "X : X"]
    for _ in range(rounds):
        text = mutate(rng, rng.choice(specs))
        if ":" not in text:
            text += ":"
        ok, net = call("Network(%r)" % text, kvl.Network, text)
        if ok:
            copy = pickle.loads(pickle.dumps(net))
            if copy.specification() != net.specification() or copy.size() != net.size():
                raise Failure("Network(%r) does not pickle back equal" % text)
            net.graphviz()
            if net.size() <= 6:
                call("ParameterGraph of %r" % text, kvl.ParameterGraph, net)
    for _ in range(rounds):
        text = mutate(rng, rng.choice(["(ab)*|c", "a(b|c)*d", "((a))", "a*b+c?"]))
        ok, nfa = call("CompileRegexToNFA(%r)" % text, kvl.CompileRegexToNFA, text)
        if ok:
            nfa.graphviz()


def child_main(target, seed, rounds):
    import _kvl as kvl

    rng = random.Random("%s/%d" % (target, seed))
    try:
        if target == "pickles":
            fuzz_pickles(kvl, rng, rounds)
        elif target == "parsers":
            fuzz_parsers(kvl, rng, rounds)
        else:
            fuzz_class(kvl, rng, target, rounds)
    except Failure as e:
        print("FUZZ FAILURE (target %s, seed %d): %s" % (target, seed, e))
        traceback.print_exc()
        return 1
    print("FUZZ OK %s" % target)
    return 0


# --------------------------------------------------------------------------
# Parent side


def _class_names():
    import _kvl

    return sorted(n for n in dir(_kvl) if isinstance(getattr(_kvl, n), type))


def _run_child(target):
    run = subprocess.run(
        [sys.executable, os.path.abspath(__file__), target, str(SEED), str(ROUNDS)],
        capture_output=True,
        text=True,
        timeout=CHILD_TIMEOUT,
    )
    assert run.returncode == 0, "fuzz target %s (seed %d, %d rounds) exited with %d\n%s\n%s" % (
        target,
        SEED,
        ROUNDS,
        run.returncode,
        run.stdout[-4000:],
        run.stderr[-4000:],
    )
    assert "FUZZ OK %s" % target in run.stdout


@pytest.mark.parametrize("name", _class_names())
def test_fuzz_class(name):
    _run_child(name)


@pytest.mark.parametrize("target", ["pickles", "parsers"])
def test_fuzz_texts_and_states(target):
    _run_child(target)


if __name__ == "__main__":
    sys.exit(child_main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
