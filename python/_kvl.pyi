from __future__ import annotations
import collections.abc
import typing
__all__: list[str] = ['Annotation', 'CompileRegexToNFA', 'Component', 'ComponentContainer', 'ComponentIterator', 'Components', 'Configuration', 'CycleMatch', 'Digraph', 'Domain', 'DomainGraph', 'FindPath', 'LabelledMultidigraph', 'LogicParameter', 'MatchingGraph', 'MatchingRelation', 'MorseDecomposition', 'MorseGraph', 'NFA', 'Network', 'NewComputeSingleGeneQuery', 'OrderParameter', 'Parameter', 'ParameterGraph', 'ParameterSampler', 'PathMatch', 'Pattern', 'PatternGraph', 'Poset', 'QueryCycleMatch', 'QueryPathMatch', 'SearchGraph', 'StrongComponents', 'TypedObject', 'configuration']
class TypedObject:
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def type(self) -> str:
        """
        The name of the object's concrete class, e.g. "DomainGraph".
        """
class Annotation:
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __getitem__(self, i: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        String i; IndexError for i >= size().
        """
    def __getstate__(self) -> tuple[str]:
        """
        The state that pickling keeps.
        """
    def __init__(self) -> None:
        """
        An empty annotation.
        """
    def __iter__(self) -> collections.abc.Iterator[str]:
        """
        The strings, in order.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def append(self, text: str) -> None:
        """
        Appends a string; ValueError unless it is valid UTF-8.
        """
    def begin(self) -> typing.Any:
        """
        Iterator to the first string (C++ style; iterate the annotation instead).
        """
    def end(self) -> typing.Any:
        """
        Iterator past the last string (C++ style; iterate the annotation instead).
        """
    def parse(self, text: str) -> Annotation:
        """
        Reads the strings from a JSON array text; ValueError for other text.
        """
    def size(self) -> int:
        """
        The number of strings.
        """
    def str(self) -> str:
        """
        The strings joined by newlines.
        """
    def stringify(self) -> str:
        """
        The JSON array of the strings.
        """
class MorseDecomposition(TypedObject):
    @typing.overload
    def __init__(self) -> None:
        """
        The empty decomposition.
        """
    @typing.overload
    def __init__(self, graph: Digraph) -> None:
        """
        The Morse decomposition of a digraph (its recurrent strong components, ordered by reachability).
        """
    @typing.overload
    def __init__(self, graph: Digraph, components: Components) -> None:
        """
        The Morse decomposition from the graph's strong components; ValueError when they do not fit the graph.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def components(self) -> Components:
        """
        The strong components of the graph.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the order of the Morse sets.
        """
    def morseset(self, k: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The vertices of Morse set k; IndexError past the last one.
        """
    def poset(self) -> Poset:
        """
        The order of the Morse sets (the reachability between them).
        """
    def recurrent(self) -> typing.Any:
        """
        The recurrent components, one per Morse set.
        """
class MorseGraph:
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def SHA256(self) -> str:
        """
        64 upper-case hexadecimal digits of the SHA-256 digest of graphviz(); RuntimeError if it cannot be computed.
        """
    def __getstate__(self) -> tuple[Poset, dict[int, Annotation]]:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty Morse graph.
        """
    @typing.overload
    def __init__(self, poset: Poset, annotations: collections.abc.Mapping[typing.SupportsInt | typing.SupportsIndex, Annotation]) -> None:
        """
        A Morse graph from its order and {Morse set: Annotation}, renumbered in the tie-broken order; ValueError unless the keys are 0 .. size-1 or when the order has a cycle.
        """
    @typing.overload
    def __init__(self, first: TypedObject, second: TypedObject) -> None:
        """
        The Morse graph of a domain graph and its MorseDecomposition (either order); ValueError for other types.
        """
    @typing.overload
    def __init__(self, graph: TypedObject) -> None:
        """
        The Morse graph of a domain graph, decomposing it first; ValueError for other types.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The JSON text (stringify()).
        """
    def annotation(self, k: typing.SupportsInt | typing.SupportsIndex) -> Annotation:
        """
        The annotation of Morse set k; IndexError for k >= size.
        """
    def assign(self, first: TypedObject, second: TypedObject) -> None:
        """
        Rebuilds the graph from a domain graph and its MorseDecomposition (either order); ValueError for other types.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the Morse graph.
        """
    def parse(self, text: str) -> MorseGraph:
        """
        Replaces order and annotations from a JSON text and returns the graph; ValueError (graph unchanged) for text that does not describe one.
        """
    def permutation(self) -> list[int]:
        """
        permutation()[k]: the Morse graph's number of Morse set k of the decomposition.
        """
    def poset(self) -> Poset:
        """
        The order of the Morse sets, in the Morse graph's numbering.
        """
    def stringify(self) -> str:
        """
        The JSON text {"poset": cover lists, "annotations": [...]}.
        """
class Digraph:
    @typing.overload
    def __init__(self) -> None:
        """
        The empty digraph.
        """
    @typing.overload
    def __init__(self, adjacencies: collections.abc.Sequence[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]]) -> None:
        """
        A digraph from its out-lists.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def add_edge(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Adds an edge from source to target.
        """
    def add_vertex(self) -> int:
        """
        Adds a vertex without edges and returns its number.
        """
    def adjacencies(self, v: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The out-list of v; IndexError for v >= size().
        """
    def finalize(self) -> None:
        """
        Sorts every out-list and removes repeated targets.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the digraph.
        """
    def parse(self, text: str) -> None:
        """
        Reads the out-lists from a JSON text; ValueError for other text.
        """
    def permute(self, permutation: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> Digraph:
        """
        The digraph with vertex v renumbered permutation[v]; ValueError unless it is a permutation.
        """
    def resize(self, n: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Keeps the first n vertices' lists or adds empty ones; MemoryError when too large.
        """
    def size(self) -> int:
        """
        The number of vertices.
        """
    def stringify(self) -> str:
        """
        The JSON text of the out-lists.
        """
    def transitive_closure(self) -> Digraph:
        """
        The digraph with an edge wherever a path is.
        """
    def transitive_reduction(self) -> Digraph:
        """
        The digraph without the edges implied by paths (of an acyclic graph).
        """
    def transpose(self) -> Digraph:
        """
        The digraph with every edge reversed; IndexError for a stored target beyond size().
        """
class Poset:
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __getstate__(self) -> tuple[str]:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty order.
        """
    @typing.overload
    def __init__(self, adjacencies: collections.abc.Sequence[collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]]) -> None:
        """
        The order generated by the edges of out-lists (their reachability); IndexError for a target that is no element.
        """
    @typing.overload
    def __init__(self, graph: Digraph) -> None:
        """
        The order generated by the edges of a digraph (its reachability).
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def ancestors(self, v: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The elements that reach v; IndexError for v >= size().
        """
    def children(self, v: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The elements that cover v (immediate successors); IndexError for v >= size().
        """
    def compare(self, u: typing.SupportsInt | typing.SupportsIndex, v: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether u reaches v; IndexError for a number >= size().
        """
    def descendants(self, v: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The elements v reaches; IndexError for v >= size().
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the cover relation.
        """
    def maximal(self, elements: collections.abc.Set[typing.SupportsInt | typing.SupportsIndex]) -> set[int]:
        """
        The elements of a set that reach no other element of the set.
        """
    def parents(self, v: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The elements v covers from below (immediate predecessors); IndexError for v >= size().
        """
    def parse(self, text: str) -> Poset:
        """
        Reads the order generated by the out-lists of a JSON text and returns it; ValueError for other text.
        """
    def permute(self, permutation: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> Poset:
        """
        The order with element v renumbered permutation[v]; ValueError unless it is a permutation.
        """
    def size(self) -> int:
        """
        The number of elements.
        """
    def stringify(self) -> str:
        """
        The JSON text of the cover lists.
        """
class Component:
    @typing.overload
    def __init__(self) -> None:
        """
        An empty component.
        """
    @typing.overload
    def __init__(self, *args: typing.Any) -> None:
        """
        The vertices between two iterators.
        """
    def __iter__(self) -> collections.abc.Iterator[int]:
        """
        The vertices.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def begin(self) -> typing.Any:
        """
        Iterator to the first vertex (C++ style; iterate the component instead).
        """
    def end(self) -> typing.Any:
        """
        Iterator past the last vertex (C++ style; iterate the component instead).
        """
    def size(self) -> int:
        """
        The number of vertices.
        """
class ComponentIterator:
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
class ComponentContainer:
    def __init__(self) -> None:
        """
        An empty list of components.
        """
    def __iter__(self) -> collections.abc.Iterator[Component]:
        """
        The components.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def begin(self) -> ComponentIterator:
        """
        Iterator to the first component (C++ style; iterate instead).
        """
    def end(self) -> ComponentIterator:
        """
        Iterator past the last component (C++ style; iterate instead).
        """
    def size(self) -> int:
        """
        The number of components.
        """
class Components:
    @typing.overload
    def __init__(self) -> None:
        """
        No components.
        """
    @typing.overload
    def __init__(self, vertices: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], component_starts: collections.abc.Sequence[bool], recurrent: collections.abc.Sequence[bool]) -> None:
        """
        Components from the vertices listed component by component, a mark where each component starts and which are recurrent; ValueError when the lists do not agree.
        """
    def __iter__(self) -> collections.abc.Iterator[Component]:
        """
        The components, in topological order.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The components as text.
        """
    def begin(self) -> ComponentIterator:
        """
        Iterator to the first component (C++ style; iterate instead).
        """
    def end(self) -> ComponentIterator:
        """
        Iterator past the last component (C++ style; iterate instead).
        """
    def isRecurrent(self, component: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether a component is recurrent; IndexError for a number past the last one.
        """
    def ptr(self) -> int:
        """
        The address of the shared body (equal for copies).
        """
    def recurrentComponents(self) -> ComponentContainer:
        """
        The recurrent components only.
        """
    def size(self) -> int:
        """
        The number of components.
        """
    def whichComponent(self, vertex: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of the component that holds a vertex; IndexError for a vertex outside.
        """
class LabelledMultidigraph:
    def __init__(self) -> None:
        """
        The empty multigraph.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def add_edge(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex, label: str) -> None:
        """
        Adds a labelled edge; IndexError unless source is a vertex.
        """
    def add_vertex(self) -> int:
        """
        Adds a vertex and returns its number.
        """
    def adjacencies(self, v: typing.SupportsInt | typing.SupportsIndex) -> dict[str, set[int]]:
        """
        {label: targets} of the edges out of v; IndexError unless v is a vertex.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the multigraph.
        """
    def num_vertices(self) -> int:
        """
        The number of vertices.
        """
    def unlabelled_adjacencies(self, v: typing.SupportsInt | typing.SupportsIndex) -> set[int]:
        """
        The targets of the edges out of v, whatever their label; IndexError unless v is a vertex.
        """
class LogicParameter:
    __hash__: typing.ClassVar[None] = None
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __call__(self, inputs: collections.abc.Sequence[bool], output: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether the input combination (one bool per input) lies above the output's threshold.
        """
    def __eq__(self, other: LogicParameter) -> bool:
        """
        Whether both have the same inputs, thresholds and code.
        """
    def __getstate__(self) -> tuple[int, int, str]:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty logic parameter.
        """
    @typing.overload
    def __init__(self, n: typing.SupportsInt | typing.SupportsIndex, m: typing.SupportsInt | typing.SupportsIndex, hex: str) -> None:
        """
        The logic of a node with n inputs and m thresholds from its hexadecimal code; ValueError for a code that does not fit.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The JSON text [n, m, "hex"].
        """
    def adjacencies(self) -> list[LogicParameter]:
        """
        The logic parameters one bit of the code away.
        """
    def bin(self, combination: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of thresholds that input combination c lies above; IndexError for c beyond the table.
        """
    def hex(self) -> str:
        """
        The hexadecimal code.
        """
    def numInputs(self) -> int:
        """
        The number of inputs n.
        """
    def numOutputs(self) -> int:
        """
        The number of thresholds m.
        """
    def parse(self, text: str) -> None:
        """
        Reads a JSON text [n, m, "hex"]; ValueError for other text.
        """
    def stringify(self) -> str:
        """
        The JSON text [n, m, "hex"].
        """
class Network:
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __getstate__(self) -> tuple[str]:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty network.
        """
    @typing.overload
    def __init__(self, specification: str) -> None:
        """
        A network from a specification text or the name of a file holding one; RuntimeError or ValueError for one that does not read.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def assign(self, specification: str) -> None:
        """
        Reads the network from a specification text or a file name; RuntimeError or ValueError for one that does not read.
        """
    def domains(self) -> list[int]:
        """
        The number of domains along each node's axis.
        """
    def essential(self, node: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether every input of the node is essential (": E"); IndexError for a number >= size().
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the network.
        """
    def index(self, name: str) -> int:
        """
        The number of the node named so; ValueError for an unknown name.
        """
    def inputs(self, node: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The nodes that regulate a node, in the order its logic lists them; IndexError for a number >= size().
        """
    def interaction(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether the edge source -> target activates (False: it represses); ValueError when there is no such edge.
        """
    def load(self, filename: str) -> None:
        """
        Reads the network from a file; RuntimeError for a missing file, ValueError for text that does not read.
        """
    def logic(self, node: typing.SupportsInt | typing.SupportsIndex) -> list[list[int]]:
        """
        The node's logic as sums of products of input positions; IndexError for a number >= size().
        """
    def name(self, node: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The name of a node; IndexError for a number >= size().
        """
    def num_thresholds(self, node: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of thresholds of a node (its out-edges); IndexError for a number >= size().
        """
    def order(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The position of the edge source -> target among source's out-edges; ValueError when there is no such edge.
        """
    def outputs(self, node: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The nodes a node regulates; IndexError for a number >= size().
        """
    def pos_edge_blowup(self) -> bool:
        """
        Whether the network was read with positive edges blown up.
        """
    def size(self) -> int:
        """
        The number of nodes.
        """
    def specification(self) -> str:
        """
        The specification text of the network.
        """
class OrderParameter:
    __hash__: typing.ClassVar[None] = None
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __call__(self, j: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The position of threshold j; IndexError for j >= size().
        """
    def __eq__(self, other: OrderParameter) -> bool:
        """
        Whether both are the same permutation.
        """
    def __getstate__(self) -> tuple[int, int]:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty order parameter.
        """
    @typing.overload
    def __init__(self, m: typing.SupportsInt | typing.SupportsIndex, k: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        The k-th permutation of m thresholds.
        """
    @typing.overload
    def __init__(self, permutation: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> None:
        """
        The order parameter of a permutation; ValueError unless it is one.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The JSON text of the permutation.
        """
    def adjacencies(self) -> list[OrderParameter]:
        """
        The order parameters one swap of neighbouring thresholds away.
        """
    def index(self) -> int:
        """
        The number of the permutation among those of its size.
        """
    def inverse(self, i: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The threshold at position i; IndexError for i >= size().
        """
    def parse(self, text: str) -> None:
        """
        Reads the permutation from a JSON text; ValueError for other text.
        """
    def permutation(self) -> list[int]:
        """
        The permutation.
        """
    def size(self) -> int:
        """
        The number of thresholds.
        """
    def stringify(self) -> str:
        """
        The JSON text of the permutation.
        """
class Parameter:
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __getstate__(self) -> tuple[list[LogicParameter], list[OrderParameter], Network]:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty parameter.
        """
    @typing.overload
    def __init__(self, logic: collections.abc.Sequence[LogicParameter], order: collections.abc.Sequence[OrderParameter], network: Network) -> None:
        """
        A parameter from one logic and one order parameter per node of a network.
        """
    @typing.overload
    def __init__(self, network: Network) -> None:
        """
        The parameter of a network without logic or order yet.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The JSON text (stringify()).
        """
    def absorbing(self, domain: Domain, dimension: typing.SupportsInt | typing.SupportsIndex, direction: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether the flow stays inside the domain at its wall of a dimension (direction -1 lower, +1 upper); IndexError for a domain or dimension that does not fit.
        """
    def attracting(self, domain: Domain) -> bool:
        """
        Whether the flow leaves the domain through none of its walls; IndexError unless the domain has a coordinate per node.
        """
    def input_polynomial(self, k: typing.SupportsInt | typing.SupportsIndex, i: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The text of the k-th input combination of node i as a polynomial.
        """
    def labelling(self) -> list[int]:
        """
        One label word per domain: bit d when the flow leaves through the lower wall of dimension d, bit D + d through the upper one; ValueError for more than 32 nodes or logic that does not fit, MemoryError when too large.
        """
    def logic(self) -> list[LogicParameter]:
        """
        One logic parameter per node.
        """
    def network(self) -> Network:
        """
        The network.
        """
    def order(self) -> list[OrderParameter]:
        """
        One order parameter per node.
        """
    def output_threshold(self, j: typing.SupportsInt | typing.SupportsIndex, i: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The text of the j-th output threshold of node i.
        """
    def parse(self, text: str) -> None:
        """
        Reads logic and order from a JSON text; ValueError for other text.
        """
    def partialorders(self, type: str = '') -> str:
        """
        The partial orders of the parameter's inequalities as text; RuntimeError for an unknown type.
        """
    def regulator(self, variable: typing.SupportsInt | typing.SupportsIndex, threshold: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The node whose edge sets threshold number `threshold` of `variable`; IndexError for numbers that do not fit.
        """
    def stringify(self) -> str:
        """
        The JSON text {"logic": ..., "order": ...}.
        """
class ParameterGraph:
    @staticmethod
    def __setstate__(*args, **kwargs):
        """
        setstate(self: object, state: tuple) -> None
        
        Rebuilds the object from a pickled state; RuntimeError for an invalid one.
        """
    def __getstate__(self) -> tuple:
        """
        The state that pickling keeps.
        """
    @typing.overload
    def __init__(self) -> None:
        """
        The empty parameter graph.
        """
    @typing.overload
    def __init__(self, network: Network) -> None:
        """
        The parameter graph of a network over the logic resources of the configured directory; RuntimeError for a missing resource, OverflowError beyond 64 bits of parameters.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        A text naming the network and the sizes.
        """
    def adjacencies(self, index: typing.SupportsInt | typing.SupportsIndex, type: str = '') -> list[int]:
        """
        The numbers of a parameter's neighbours, ascending; type "pre" (or ""), "codim1" or "fixedorder".
        """
    def dimension(self) -> int:
        """
        The number of nodes.
        """
    def factorgraph(self, node: typing.SupportsInt | typing.SupportsIndex) -> list[str]:
        """
        The hexadecimal codes of a node's logic parameters; IndexError for a number >= dimension().
        """
    def fixedordersize(self) -> int:
        """
        The number of parameters of one order (the product of the logic sizes).
        """
    def index(self, parameter: Parameter) -> int:
        """
        The number of a parameter (2^64 - 1 when it has none); ValueError for a parameter of fewer nodes.
        """
    def logicsize(self, node: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of logic parameters of a node; IndexError for a number >= dimension().
        """
    def network(self) -> Network:
        """
        The network.
        """
    def ordersize(self, node: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of order parameters of a node; IndexError for a number >= dimension().
        """
    def parameter(self, index: typing.SupportsInt | typing.SupportsIndex) -> Parameter:
        """
        The parameter with that number; RuntimeError unless index < size().
        """
    def reorderings(self) -> int:
        """
        The number of orders (the product of the order sizes).
        """
    def size(self) -> int:
        """
        The number of parameters.
        """
class Configuration:
    def __init__(self) -> None:
        """
        A configuration of its own (changing it moves nothing else).
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def get_path(self) -> str:
        """
        The directory of the logic resources.
        """
    def set_path(self, path: str) -> None:
        """
        Sets the directory of the logic resources; ValueError for a name with NUL or not UTF-8.
        """
class ParameterSampler:
    @typing.overload
    def __init__(self) -> None:
        """
        A sampler without a network.
        """
    @typing.overload
    def __init__(self, network: Network) -> None:
        """
        A sampler of a network, reading the sampler database of the configured directory; RuntimeError for a missing one.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def sample(self, parameter: Parameter) -> str:
        """
        One real-valued point of the parameter's region as JSON text; IndexError ("map::at") for a code without an instance.
        """
class Domain:
    @typing.overload
    def __init__(self) -> None:
        """
        The empty domain.
        """
    @typing.overload
    def __init__(self, limits: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> None:
        """
        The first domain of a grid with limits[d] domains along axis d.
        """
    def __iter__(self) -> collections.abc.Iterator[int]:
        """
        The coordinates.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The coordinates as text.
        """
    def index(self) -> int:
        """
        The number of the domain in its grid.
        """
    def isMax(self, d: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether the domain is the highest along axis d.
        """
    def isMin(self, d: typing.SupportsInt | typing.SupportsIndex) -> bool:
        """
        Whether the domain is the lowest along axis d.
        """
    def isValid(self) -> bool:
        """
        Whether the domain lies inside its grid.
        """
    def left(self, d: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of the neighbour below along axis d.
        """
    def preincrement(self) -> Domain:
        """
        Moves to the next domain and returns it.
        """
    def right(self, d: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The number of the neighbour above along axis d.
        """
    def setIndex(self, index: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Moves to the domain with that number.
        """
    def size(self) -> int:
        """
        The number of coordinates.
        """
class DomainGraph(TypedObject):
    @typing.overload
    def __init__(self) -> None:
        """
        The empty domain graph.
        """
    @typing.overload
    def __init__(self, parameter: Parameter) -> None:
        """
        The state transition graph of a parameter over its domains; ValueError for more than 32 nodes, MemoryError when too large.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def __str__(self) -> str:
        """
        The Graphviz text of the domain graph.
        """
    def annotate(self, vertices: Component) -> Annotation:
        """
        "FP { x0, x1, ... }", "FC" or "PC {X, Y}" for a set of domains; IndexError for a domain beyond the count.
        """
    def coordinates(self, domain: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The coordinates of a domain number.
        """
    def digraph(self) -> Digraph:
        """
        The transitions as a Digraph.
        """
    def dimension(self) -> int:
        """
        The number of nodes.
        """
    def direction(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The dimension along which source and target differ.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the domain graph.
        """
    @typing.overload
    def label(self, domain: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The label word of a domain (see Parameter.labelling); IndexError beyond the domain count.
        """
    @typing.overload
    def label(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The label word of the wall crossed from source to target.
        """
    def parameter(self) -> Parameter:
        """
        The parameter.
        """
    def regulator(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The node whose threshold separates source and target.
        """
class MatchingGraph:
    @typing.overload
    def __init__(self) -> None:
        """
        The empty matching graph.
        """
    @typing.overload
    def __init__(self, search_graph: SearchGraph, pattern_graph: PatternGraph) -> None:
        """
        The product of a search graph and a pattern graph; ValueError unless both have the same dimension.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def adjacencies(self, vertex: tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]) -> list[tuple[int, int]]:
        """
        The product edges out of a vertex, ascending; IndexError for a pair outside the graphs.
        """
    def domain(self, vertex: tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]) -> int:
        """
        The search graph vertex of a pair.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the product.
        """
    def graphviz_with_highlighted_path(self, path: collections.abc.Sequence[tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]]) -> str:
        """
        The Graphviz text with the vertices and edges of a path marked.
        """
    def patterngraph(self) -> PatternGraph:
        """
        The pattern graph.
        """
    def position(self, vertex: tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]) -> int:
        """
        The pattern graph vertex of a pair.
        """
    def query(self, vertex: tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex]) -> bool:
        """
        Whether a (domain, position) pair is a vertex of the product.
        """
    def roots(self) -> list[tuple[int, int]]:
        """
        The vertices where a match may start.
        """
    def searchgraph(self) -> SearchGraph:
        """
        The search graph.
        """
    def vertex(self, domain: typing.SupportsInt | typing.SupportsIndex, position: typing.SupportsInt | typing.SupportsIndex) -> tuple[int, int]:
        """
        The pair of a search graph vertex and a pattern graph vertex; IndexError unless it lies inside both graphs.
        """
class MatchingRelation:
    @typing.overload
    def __init__(self) -> None:
        """
        The relation of dimension 0.
        """
    @typing.overload
    def __init__(self, dimension: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        The relation of a dimension; ValueError above 32.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def assign(self, dimension: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Changes the dimension; ValueError above 32 (the relation keeps its old one).
        """
    def dimension(self) -> int:
        """
        The dimension.
        """
    def edge_labelstring(self, label: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The text of an edge label word.
        """
    def vertex_labelstring(self, label: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The text of a vertex label word.
        """
class Pattern:
    @typing.overload
    def __init__(self) -> None:
        """
        The empty pattern.
        """
    @typing.overload
    def __init__(self, poset: Poset, events: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], label: typing.SupportsInt | typing.SupportsIndex, dimension: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        A pattern: the order of its events, each event's variable, the final label word and the dimension.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def dimension(self) -> int:
        """
        The number of variables.
        """
    def event(self, k: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The variable of event k; IndexError at or beyond the number of events.
        """
    def label(self) -> int:
        """
        The final label word.
        """
    def load(self, filename: str) -> None:
        """
        Reads the pattern from a JSON file; RuntimeError for a missing file, ValueError for other text.
        """
    def parse(self, text: str) -> None:
        """
        Reads the pattern from a JSON text; ValueError for other text.
        """
    def poset(self) -> Poset:
        """
        The order of the events.
        """
    def stringify(self) -> str:
        """
        The JSON text of the pattern.
        """
class PatternGraph:
    @typing.overload
    def __init__(self) -> None:
        """
        The empty pattern graph (matches nothing).
        """
    @typing.overload
    def __init__(self, pattern: Pattern) -> None:
        """
        Every admissible order of the pattern's events; ValueError when the pattern's parts do not agree.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def consume(self, vertex: typing.SupportsInt | typing.SupportsIndex, label: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The vertex reached from a vertex by a label (2^64 - 1 when none); IndexError for a vertex >= size().
        """
    def dimension(self) -> int:
        """
        The number of variables.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the pattern graph.
        """
    def graphviz_with_highlighted_path(self, path: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> str:
        """
        The Graphviz text with the vertices and edges of a path marked.
        """
    def label(self, vertex: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The label word of a vertex; IndexError for a vertex >= size().
        """
    def leaf(self) -> int:
        """
        The end vertex.
        """
    def root(self) -> int:
        """
        The start vertex.
        """
    def size(self) -> int:
        """
        The number of vertices.
        """
class SearchGraph:
    @typing.overload
    def __init__(self) -> None:
        """
        The empty search graph.
        """
    @typing.overload
    def __init__(self, domain_graph: DomainGraph) -> None:
        """
        All domains of a domain graph, labelled.
        """
    @typing.overload
    def __init__(self, domain_graph: DomainGraph, morse_set: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        The domains of one Morse set of the decomposition; IndexError for a number past the last one.
        """
    @typing.overload
    def __init__(self, domain_graph: DomainGraph, variables: collections.abc.Sequence[str]) -> None:
        """
        All domains, labelled for the named variables only.
        """
    @typing.overload
    def __init__(self, domain_graph: DomainGraph, morse_set: typing.SupportsInt | typing.SupportsIndex, variables: collections.abc.Sequence[str]) -> None:
        """
        One Morse set, labelled for the named variables only; IndexError for a number past the last one.
        """
    @typing.overload
    def __init__(self, labels: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex], dimension: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        A path of label words; ValueError for a dimension above 32.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def adjacencies(self, vertex: typing.SupportsInt | typing.SupportsIndex) -> list[int]:
        """
        The vertices reached in one step; IndexError for a vertex >= size().
        """
    def dimension(self) -> int:
        """
        The number of variables.
        """
    def edgeInformation(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The text describing an edge; IndexError for vertices >= size().
        """
    def event(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The event (variable and extremum) of an edge.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the search graph.
        """
    def graphviz_with_highlighted_path(self, path: collections.abc.Sequence[typing.SupportsInt | typing.SupportsIndex]) -> str:
        """
        The Graphviz text with the vertices and edges of a path marked.
        """
    def label(self, vertex: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The label word of a vertex; IndexError for a vertex >= size().
        """
    def size(self) -> int:
        """
        The number of vertices.
        """
    def vertexInformation(self, vertex: typing.SupportsInt | typing.SupportsIndex) -> str:
        """
        The text describing a vertex (its domain); IndexError for a vertex >= size().
        """
class NFA:
    def __init__(self) -> None:
        """
        The empty multigraph.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def add_edge(self, source: typing.SupportsInt | typing.SupportsIndex, target: typing.SupportsInt | typing.SupportsIndex, label: str) -> None:
        """
        Adds a labelled edge; IndexError unless source is a vertex.
        """
    def add_vertex(self) -> int:
        """
        Adds a vertex and returns its number.
        """
    def adjacencies(self, v: typing.SupportsInt | typing.SupportsIndex) -> dict[str, set[int]]:
        """
        {label: targets} of the edges out of v; IndexError unless v is a vertex.
        """
    def final(self) -> int:
        """
        The final state.
        """
    def graphviz(self) -> str:
        """
        The Graphviz text of the multigraph.
        """
    def initial(self) -> int:
        """
        The initial state.
        """
    def intersect(self, other: NFA) -> tuple[NFA, list[tuple[int, int]]]:
        """
        The product automaton of both and, per product state, its (state, other state) pair.
        """
    def num_vertices(self) -> int:
        """
        The number of vertices.
        """
    def set_final(self, v: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Makes state v the final one.
        """
    def set_initial(self, v: typing.SupportsInt | typing.SupportsIndex) -> None:
        """
        Makes state v the initial one.
        """
    def unlabelled_adjacencies(self, v: typing.SupportsInt | typing.SupportsIndex) -> set[int]:
        """
        The targets of the edges out of v, whatever their label; IndexError unless v is a vertex.
        """
class NewComputeSingleGeneQuery:
    def __call__(self, reduced_index: typing.SupportsInt | typing.SupportsIndex) -> NFA:
        """
        The automaton of the gene's codes at one setting of the other nodes; ValueError beyond the count or when the labeller does not return one character.
        """
    def __init__(self, network: Network, gene: str, labeller: collections.abc.Callable[[int], str]) -> None:
        """
        Walks the logic codes of one gene for every setting of the others, naming each code by labeller(index); ValueError for an unknown gene.
        """
    def __reduce_ex__(self, protocol: typing.Any) -> typing.Any:
        """
        Pickling for every protocol (through __getstate__); TypeError for a class without a state.
        """
    def full_parameter_index(self, reduced_index: typing.SupportsInt | typing.SupportsIndex, gene_index: typing.SupportsInt | typing.SupportsIndex) -> int:
        """
        The parameter graph number of a setting of the others and a gene code; ValueError beyond the counts.
        """
    def number_of_gene_parameters(self) -> int:
        """
        The number of logic codes of the gene.
        """
    def number_of_reduced_parameters(self) -> int:
        """
        The number of settings of the other nodes.
        """
    def reduced_parameter_index(self, full_index: typing.SupportsInt | typing.SupportsIndex) -> tuple[int, int]:
        """
        (setting of the others, gene code) of a parameter graph number; ValueError beyond the count.
        """
def CompileRegexToNFA(regex: str) -> NFA:
    """
    The automaton of a regular expression; ValueError for one that does not parse.
    """
def CycleMatch(matching_graph: MatchingGraph) -> list[tuple[int, int]]:
    """
    A matching cycle as a list of (domain, position) pairs, or [].
    """
def FindPath(matching_graph: MatchingGraph, start: tuple[typing.SupportsInt | typing.SupportsIndex, typing.SupportsInt | typing.SupportsIndex], accept: collections.abc.Callable[[tuple[int, int], tuple[int, int]], bool]) -> list[tuple[int, int]]:
    """
    A path from start to the first vertex v with accept(start, v), or []; IndexError for a start outside the graphs.
    """
def PathMatch(matching_graph: MatchingGraph) -> list[tuple[int, int]]:
    """
    A matching path as a list of (domain, position) pairs, or [].
    """
def QueryCycleMatch(matching_graph: MatchingGraph) -> bool:
    """
    Whether a cycle of the search graph matches the pattern.
    """
def QueryPathMatch(matching_graph: MatchingGraph) -> bool:
    """
    Whether a path of the search graph matches the pattern.
    """
def StrongComponents(graph: Digraph) -> Components:
    """
    The strong components of a digraph, in topological order.
    """
def configuration() -> Configuration:
    """
    The process-wide configuration the library reads its resources through.
    """
