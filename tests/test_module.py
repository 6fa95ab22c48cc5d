import glob
import os
import shutil
import subprocess
import sys

import pytest

import _kvl
import kavel


def _other_interpreters():
    found = []
    for pattern in ("/root/.pyenv/versions/3.11*/bin/python3.11", "/usr/bin/python3.11"):
        found.extend(glob.glob(pattern))
    return found


def test_module_identity():
    assert _kvl.__name__ == "_kvl"
    assert _kvl.__doc__ is None


def test_typed_object_has_no_constructor():
    with pytest.raises(TypeError):
        _kvl.TypedObject()
    assert hasattr(_kvl.TypedObject, "type")


@pytest.mark.skipif(not _other_interpreters(), reason="no Python 3.11 here")
def test_import_under_other_version_fails_with_message(tmp_path):
    shutil.copy(_kvl.__file__, tmp_path / "_kvl.so")
    python = _other_interpreters()[0]
    code = "try:\n    import _kvl\nexcept ImportError as e:\n    print(e)\n"
    # The copy is found in the working folder, which -c puts first on the path.
    out = subprocess.run(
        [python, "-c", code], capture_output=True, text=True, timeout=60, cwd=tmp_path
    )
    version = subprocess.run(
        [python, "-c", "import sys; print(sys.version)"], capture_output=True, text=True
    ).stdout.strip()
    assert out.stdout.strip() == (
        "Python version mismatch: module was compiled for Python 3.12, but the "
        "interpreter version is incompatible: %s." % version
    )


def _picklable_samples():
    network = _kvl.Network("X : ~Y\nY : ~X")
    logic = [_kvl.LogicParameter(1, 1, "1"), _kvl.LogicParameter(1, 1, "1")]
    order = [_kvl.OrderParameter(1, 0), _kvl.OrderParameter(1, 0)]
    parameter = _kvl.Parameter(logic, order, network)
    morse_graph = _kvl.MorseGraph(_kvl.DomainGraph(parameter))
    annotation = _kvl.Annotation()
    annotation.append("FC")
    return [
        ("Network", network, network.specification),
        ("LogicParameter", _kvl.LogicParameter(2, 1, "E"), lambda: None),
        ("OrderParameter", _kvl.OrderParameter(3, 4), lambda: None),
        ("Parameter", parameter, lambda: None),
        ("Annotation", annotation, annotation.stringify),
        ("Poset", _kvl.Poset([[1], [2], []]), lambda: None),
        ("MorseGraph", morse_graph, morse_graph.stringify),
    ]


@pytest.mark.parametrize(
    "name, obj, _", _picklable_samples(), ids=lambda x: x if isinstance(x, str) else ""
)
def test_setstate_arity_and_replacement(name, obj, _):
    import pickle

    state = obj.__getstate__()
    assert isinstance(state, tuple)
    text = str(obj) if type(obj).__str__ is not object.__str__ else None
    # A fresh instance made by __new__ (the way unpickling does it) and an
    # instance that is already built both reject a state of the wrong size ...
    blank = type(obj).__new__(type(obj))
    for target in (blank, obj):
        with pytest.raises(RuntimeError) as err:
            target.__setstate__(state + (None,))
        assert str(err.value) == "Unpickling %s object: Invalid state!" % name
    with pytest.raises(TypeError):
        obj.__setstate__(list(state))
    # ... and take a valid state in place of what they held.
    blank.__setstate__(state)
    assert blank.__getstate__().__class__ is tuple
    restored = pickle.loads(pickle.dumps(obj))
    if text is not None:
        assert str(restored) == text
        assert str(blank) == text


def test_setstate_replaces_a_built_object():
    poset = _kvl.Poset([[1], []])
    poset.__setstate__(("[[],[2],[]]",))
    assert poset.size() == 3 and poset.children(1) == [2]
    network = _kvl.Network("X : X")
    network.__setstate__(("A : B\nB : A",))
    assert network.size() == 2 and network.name(1) == "B"


@pytest.mark.parametrize(
    "make, kind",
    [
        (lambda: _kvl.Digraph([[0]]).adjacencies(3), IndexError),
        (lambda: _kvl.Digraph().parse("[x"), ValueError),
        (lambda: _kvl.Poset().parse('{"a":1}'), ValueError),
        (lambda: _kvl.Network("X : Y"), RuntimeError),
        (lambda: _kvl.OrderParameter(list(range(21))[::-1]), OverflowError),
    ],
)
def test_exception_translation(make, kind):
    with pytest.raises(kind):
        make()


def test_messages_with_bytes_that_are_not_utf8(tmp_path):
    # A resource line is user data: its bytes reach the message escaped,
    # and the failure keeps its own type.
    (tmp_path / "logic").mkdir()
    (tmp_path / "logic" / "0_1_0n_0p.dat").write_bytes(b"\xe9\n")
    with kavel.logic_path(tmp_path):
        with pytest.raises(ValueError) as err:
            _kvl.ParameterGraph(_kvl.Network("X : "))
    assert "\\xe9" in str(err.value)


def test_type_stubs_are_current_and_complete(tmp_path):
    """python/_kvl.pyi is what scripts/generate_stubs.py writes for this build,
    and it declares every class, method and function of the module."""
    import ast
    import inspect

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    checked_in = os.path.join(root, "python", "_kvl.pyi")
    fresh = tmp_path / "_kvl.pyi"
    subprocess.run(
        [sys.executable, os.path.join(root, "scripts", "generate_stubs.py"), str(fresh)],
        check=True,
        capture_output=True,
    )
    with open(checked_in) as f:
        text = f.read()
    assert fresh.read_text() == text, "run scripts/generate_stubs.py"
    tree = ast.parse(text)
    declared = {
        node.name: {m.name for m in node.body if isinstance(m, ast.FunctionDef)}
        for node in tree.body
        if isinstance(node, (ast.ClassDef, ast.FunctionDef))
    }
    for name in (n for n in dir(_kvl) if not n.startswith("_")):
        assert name in declared, name
        thing = getattr(_kvl, name)
        if inspect.isclass(thing):
            own = {
                m
                for m in vars(thing)
                if callable(getattr(thing, m))
                and (not m.startswith("_") or m in ("__init__", "__iter__", "__str__"))
                and (getattr(thing, m).__doc__ or "").startswith(m + "(")
            }
            assert own <= declared[name], (name, own - declared[name])


# Instances without a library object: made by __new__ alone, by a pickle that
# never calls __setstate__, or left by a failed __setstate__.  Every use must
# raise ValueError naming the class; run in a child so that a crash fails only
# this test.
UNINITIALISED = [
    ("Digraph", "_kvl.Digraph.__new__(_kvl.Digraph).size()"),
    (
        "Poset",
        "x = _kvl.Poset.__new__(_kvl.Poset)\n"
        "try:\n    x.__setstate__(())\nexcept RuntimeError:\n    pass\nx.size()",
    ),
    ("Network", "pickle.loads(b'\\x80\\x02c_kvl\\nNetwork\\n)\\x81.').size()"),
    (
        "LabelledMultidigraph",
        "_kvl.LabelledMultidigraph.__new__(_kvl.LabelledMultidigraph).num_vertices()",
    ),
    ("TypedObject", "_kvl.TypedObject.__new__(_kvl.TypedObject).type()"),
    # Reached through a base class, the instance is named as that class.
    (
        "TypedObject",
        "_kvl.TypedObject.type(_kvl.MorseDecomposition.__new__(_kvl.MorseDecomposition))",
    ),
    ("Digraph", "_kvl.Poset(_kvl.Digraph.__new__(_kvl.Digraph))"),
    ("Poset", "_kvl.MorseGraph(_kvl.Poset.__new__(_kvl.Poset), {})"),
    (
        "Network",
        "_kvl.Parameter.__setstate__(_kvl.Parameter(), ([], [], _kvl.Network.__new__(_kvl.Network)))",
    ),
    ("iterator", "a = _kvl.Annotation()\na.append('x')\nT = type(iter(a))\nnext(T.__new__(T))"),
    (
        "LogicParameter",
        "_kvl.LogicParameter(1, 1, '1') == _kvl.LogicParameter.__new__(_kvl.LogicParameter)",
    ),
]


def run_child(code):
    """Runs code in a fresh interpreter of the same environment; returns the run."""
    prelude = "import pickle, sys\nimport _kvl\n"
    return subprocess.run(
        [sys.executable, "-c", prelude + code], capture_output=True, text=True, timeout=120
    )


@pytest.mark.parametrize("name, code", UNINITIALISED)
def test_instances_without_library_object_refuse_use(name, code):
    run = run_child(
        "try:\n%s\nexcept ValueError as e:\n    print(e)\n"
        % "\n".join("    " + line for line in code.splitlines())
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("%s object is not initialised" % name), run.stdout + run.stderr


@pytest.mark.parametrize("module", ["_kvl", "kavel._batch"])
def test_every_class_refuses_use_without_init(module):
    # Every registered class, through a method of its own.
    code = (
        """
import importlib
module = importlib.import_module(%r)
failures = []
for name in dir(module):
    cls = getattr(module, name)
    if not isinstance(cls, type):
        continue
    methods = [m for m in vars(cls) if not m.startswith('_')]
    for method in methods:
        try:
            getattr(cls, method)(cls.__new__(cls))
        except ValueError as e:
            if 'not initialised' not in str(e):
                failures.append((name, method, str(e)))
        except TypeError:
            pass  # the method needs arguments; self was not reached
        else:
            failures.append((name, method, 'answered'))
print(failures)
"""
        % module
    )
    run = run_child(code)
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "[]"


def test_failed_setstate_keeps_the_object_and_fresh_one_becomes_usable():
    poset = _kvl.Poset([[1], []])
    with pytest.raises(ValueError):
        poset.__setstate__(("[x",))
    assert poset.stringify() == "[[1],[]]"
    blank = _kvl.Poset.__new__(_kvl.Poset)
    with pytest.raises(ValueError):
        blank.__setstate__(("[x",))
    blank.__setstate__(("[[],[]]",))
    assert blank.size() == 2


@pytest.mark.parametrize(
    "name, state",
    [
        ("Poset", (1,)),
        ("Annotation", ([],)),
        ("Network", (None,)),
        ("LogicParameter", ("1", 1, "1")),
        ("OrderParameter", (1, "0")),
        ("Parameter", ([1], [], None)),
        ("ParameterGraph", ("X : X",)),
        ("MorseGraph", ("[[]]", {0: "a"})),
        ("MorseGraph", (_kvl.Poset([[]]), {"0": _kvl.Annotation()})),
    ],
)
def test_state_of_the_right_size_and_wrong_types(name, state):
    cls = getattr(_kvl, name)
    with pytest.raises(RuntimeError) as err:
        cls.__new__(cls).__setstate__(state)
    assert str(err.value) == "Unpickling %s object: Invalid state!" % name


@pytest.mark.parametrize(
    "make",
    [
        _kvl.Network,
        _kvl.Parameter,
        _kvl.ParameterGraph,
        _kvl.Annotation,
        _kvl.Poset,
        _kvl.MorseGraph,
        _kvl.LogicParameter,
        _kvl.OrderParameter,
    ],
)
def test_default_objects_pickle_back_equal(make):
    import pickle

    obj = make()
    copy = pickle.loads(pickle.dumps(obj))
    assert pickle.dumps(copy) == pickle.dumps(obj)


@pytest.mark.parametrize("protocol", range(6))
def test_every_class_pickles_or_refuses_under_every_protocol(protocol):
    # Protocols 0 and 1 once ended the interpreter (SIGABRT) for every class:
    # run in a child so that a crash fails this test only.
    code = """
import copy
done, refused = [], []
for name in dir(_kvl):
    cls = getattr(_kvl, name)
    if not isinstance(cls, type) or name == "TypedObject":
        continue
    try:
        obj = cls()
    except Exception:
        continue
    try:
        text = pickle.dumps(obj, protocol=%d)
    except TypeError as error:
        assert str(error) == "cannot pickle '%%s' object" %% name, error
        refused.append(name)
        continue
    again = pickle.loads(text)
    assert type(again) is cls and pickle.dumps(again) == pickle.dumps(obj), name
    assert pickle.dumps(copy.deepcopy(obj)) == pickle.dumps(obj), name
    done.append(name)
net = pickle.loads(pickle.dumps(_kvl.Network("x : x"), protocol=%d))
assert net.specification() == _kvl.Network("x : x").specification()
print(sorted(done))
""" % (protocol, protocol)
    run = run_child(code)
    assert run.returncode == 0, run.stderr
    assert eval(run.stdout) == sorted(
        [
            "Network",
            "Parameter",
            "ParameterGraph",
            "Annotation",
            "Poset",
            "MorseGraph",
            "LogicParameter",
            "OrderParameter",
        ]
    )


@pytest.mark.parametrize("protocol", range(6))
def test_default_parameter_graph_pickles_back_empty(protocol):
    import pickle

    assert pickle.loads(pickle.dumps(_kvl.ParameterGraph(), protocol)).size() == 0
    assert pickle.loads(pickle.dumps(_kvl.ParameterGraph(_kvl.Network()), protocol)).size() == 1


def test_memory_errors_say_what_was_asked():
    with pytest.raises(MemoryError) as err:
        _kvl.Digraph().resize(2**62)
    assert "Digraph::resize to 4611686018427387904 vertices" in str(err.value)


def _bound_callables():
    """(name, callable) of every function of the module and every method a
    class of it defines itself."""
    import inspect

    for name, obj in sorted(vars(_kvl).items()):
        if isinstance(obj, type):
            for attr, member in sorted(vars(obj).items()):
                if attr.startswith("_pybind11"):
                    continue  # pybind11's own
                if callable(member) and type(member).__name__ in (
                    "instancemethod",
                    "builtin_function_or_method",
                ):
                    yield "%s.%s" % (name, attr), member
        elif inspect.isbuiltin(obj):
            yield name, obj


def test_every_binding_names_its_arguments_and_says_what_it_does():
    bindings = list(_bound_callables())
    assert len(bindings) > 200
    for name, function in bindings:
        doc = function.__doc__ or ""
        assert "arg0" not in doc, name
        # Each signature (one per overload) is followed by a sentence.
        signatures = [line for line in doc.split("\n") if "(" in line and ") -> " in line]
        sentences = [
            line
            for line in doc.split("\n")
            if line
            and line not in signatures
            and line != "Overloaded function."
            and not line.endswith("(*args, **kwargs)")
        ]
        assert signatures and len(sentences) >= len(signatures), (name, doc)


def test_the_batch_classes_refuse_uninitialised_calls_and_pickling():
    # The compiled sweep's classes: calls with their arguments on instances
    # made without __init__, and pickles under every protocol, fail in Python.
    code = """
from kavel import _batch, keys, resources
calls = {
    _batch.Sweeper: [lambda s: s.run_chunk(0, 1), lambda s: s.full_index(0), lambda s: s.run(0, 1)],
    _batch.ColumnReader: [lambda s: s.read('{"poset":[[]],"annotations":[["FC"]]}')],
    _batch.Matcher: [lambda s: s.size()],
}
blank = [cls.__new__(cls) for cls in calls]
for obj in blank:
    for call in calls[type(obj)]:
        try:
            call(obj)
        except ValueError as e:
            assert 'not initialised' in str(e), e
        else:
            raise SystemExit('answered')
live = [_batch.Sweeper('X : ~Y\\nY : X', resources.current_logic_path()),
        _batch.ColumnReader(keys.canonical_order)]
for obj in live + blank:
    for protocol in range(6):
        try:
            pickle.dumps(obj, protocol)
        except TypeError:
            pass
        else:
            raise SystemExit('pickled')
print('ok')
"""
    run = run_child(code)
    assert run.returncode == 0 and run.stdout.strip() == "ok", run.stdout + run.stderr
