"""Morse sets and threshold states named by their nodes: the one place that
turns what a sweep stored about a Morse graph into text, JSON and picture
labels.

A Morse set is named by its kind and the value of every node:

    FP p53=1 Mdm2c=1 Mdm2n=0 Dam=0      a fixed point
    PC CycB=* Cdh1=* Cdc20=* CycD=1      a cyclic set: * marks the nodes that vary,
                                         0 or 1 the nodes it holds constant
    FC X=* Y=*                           a cyclic set in which every node varies

and a threshold state by the node held at its threshold and the others:

    TS SNAIL=theta I=1 miR34=0           SNAIL is held at its threshold

The values come from the facts a sweep stores beside each Morse graph: for
every Morse set the bitwise AND and OR of its domain numbers (bit d is the
coordinate of node d, so a node is constant where both bits agree), and for
every wall of threshold states the held node with the AND and OR of the
lower domains of its faces.  Without those facts (a Morse graph read from
its JSON text alone) a fixed point is still named from its annotation, and
a cyclic set names the nodes its annotation says vary.

A Morse set is an attractor when no other Morse set lies below it (a minimal
element of the order): the flow that enters it stays.
"""

import json

from kavel.results.format import read_facts  # noqa: F401  (part of this module's answers)

HELD = "theta"


def kind(strings):
    """FP, FC or PC: the first word of a Morse set's annotation."""
    return strings[0].split(" ", 1)[0] if strings else ""


def node_values(names, conjunction, disjunction, held=None):
    """{name: 0, 1, "*" or "theta"} for every node, in node order."""
    values = {}
    for d, name in enumerate(names):
        if d == held:
            values[name] = HELD
            continue
        low, high = conjunction >> d & 1, disjunction >> d & 1
        values[name] = low if low == high else "*"
    return values


def values_text(values):
    return " ".join("%s=%s" % (name, value) for name, value in values.items())


def _annotation_values(strings, names):
    """Node values read from an annotation alone, or None where it does not
    tell them all."""
    text = ", ".join(strings)
    what = kind(strings)
    if what == "FP" and "{" in text:
        inside = text[text.index("{") + 1 : text.rindex("}")]
        numbers = [piece.strip() for piece in inside.split(",") if piece.strip()]
        if len(numbers) == len(names) and all(n.isdigit() for n in numbers):
            return {name: int(n) for name, n in zip(names, numbers)}
    if what == "FC":
        return {name: "*" for name in names}
    return None


def morse_sets(poset, annotations, names, facts=None):
    """One dict per Morse set, in the Morse graph's numbering: its number,
    kind, annotation, whether it is an attractor, the Morse sets below it,
    the value of every node (None where the stored facts do not tell) and
    its text."""
    sets = read_facts(facts)["sets"]
    if sets is not None and len(sets) != len(poset):
        sets = None  # facts of another presentation: do not guess
    entries = []
    for k, strings in enumerate(annotations):
        what = kind(strings)
        if sets is not None:
            values = node_values(names, sets[k][0], sets[k][1])
        else:
            values = _annotation_values(strings, names)
        text = "%s %s" % (what, values_text(values)) if values else ", ".join(strings)
        entries.append(
            {
                "number": k,
                "kind": what,
                "annotation": ", ".join(strings),
                "attractor": not poset[k],
                "below": list(poset[k]),
                "nodes": values,
                "text": text.strip(),
            }
        )
    return entries


def threshold_states(names, facts=None):
    """One dict per wall of threshold states: the held node, the value of
    every node and the text (TS X=theta Y=1 ...)."""
    groups = read_facts(facts)["ts"] or []
    entries = []
    for node, conjunction, disjunction in groups:
        values = node_values(names, conjunction, disjunction, held=node)
        entries.append({"held": names[node], "nodes": values, "text": "TS " + values_text(values)})
    return entries


NO_MORSE_SETS = "no Morse sets"


def describe(poset, annotations, names, facts=None):
    """Plain data for JSON: the named Morse sets and threshold states, and
    whether the threshold states are known (facts stored with the graph)."""
    return {
        "morse_sets": morse_sets(poset, annotations, names, facts),
        "threshold_states": threshold_states(names, facts),
        "threshold_states_known": read_facts(facts)["ts"] is not None,
    }


def lines(described):
    """Readable lines of `describe`'s data: one per Morse set (its number,
    name, the Morse sets below it or the attractor mark), then one per
    threshold state.  A Morse graph without Morse sets says what holds the
    flow instead."""
    out = []
    states = described["threshold_states"]
    if not described["morse_sets"]:
        if states:
            out.append(
                NO_MORSE_SETS + ": the flow is held at thresholds (the threshold states below)"
            )
        elif not described["threshold_states_known"]:
            out.append(
                NO_MORSE_SETS + ": every domain leaves through a black wall, where a "
                "node that represses itself is held at its threshold"
            )
        else:
            out.append(NO_MORSE_SETS)
    for entry in described["morse_sets"]:
        if entry["attractor"]:
            tail = "  (attractor)"
        else:
            tail = "  -> " + ", ".join(str(j) for j in entry["below"])
        out.append("%d: %s%s" % (entry["number"], entry["text"], tail))
    out.extend(state["text"] for state in states)
    if described.get("presentations", 1) > 1:
        out.append(
            "(one of %d presentations: node values can differ among its parameters)"
            % described["presentations"]
        )
    return out


def _dot_label(*parts):
    """A Graphviz label of lines of text, quotes and backslashes escaped."""
    return "\\n".join(p.replace("\\", "\\\\").replace('"', '\\"') for p in parts if p)


def graphviz(described):
    """Graphviz text of a Morse graph from `describe`'s data, with named
    Morse sets: attractors drawn with a double border, threshold states as
    dashed boxes beside the order."""
    out = ["digraph {"]
    for entry in described["morse_sets"]:
        style = ", peripheries=2, style=bold" if entry["attractor"] else ""
        if entry["nodes"]:
            label = _dot_label(
                "%d: %s" % (entry["number"], entry["kind"]), values_text(entry["nodes"])
            )
        else:
            label = _dot_label("%d: %s" % (entry["number"], entry["text"]))
        out.append('%d [label="%s"%s];' % (entry["number"], label, style))
    for entry in described["morse_sets"]:
        for c in entry["below"]:
            out.append("%d -> %d;" % (entry["number"], c))
    for t, state in enumerate(described["threshold_states"]):
        label = _dot_label("TS", values_text(state["nodes"]))
        out.append('ts%d [label="%s", shape=box, style=dashed];' % (t, label))
    out.append("}")
    return "\n".join(out) + "\n"


def of_morse_graph(morse_graph, names, facts=None):
    """`describe`'s data of a `MorseGraph` (or its JSON text)."""
    text = morse_graph if isinstance(morse_graph, str) else morse_graph.stringify()
    document = json.loads(text)
    return describe(document["poset"], document["annotations"], names, facts)
