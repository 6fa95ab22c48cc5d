// One registration function per entry of the module's registration table.
// Each subsystem's registration unit defines its own entries; the module
// entry (module.cpp) calls them in table order.
#pragma once

#include "module/binding.h"

// common
void register_TypedObject(py::module_& m);
// Library exceptions to Python exceptions (called once at import).
void register_exception_translation();
// graph
void register_Annotation(py::module_& m);
void register_MorseDecomposition(py::module_& m);
void register_MorseGraph(py::module_& m);
void register_Digraph(py::module_& m);
void register_Poset(py::module_& m);
void register_Component(py::module_& m);
void register_ComponentIterator(py::module_& m);
void register_ComponentContainer(py::module_& m);
void register_Components(py::module_& m);
void register_StrongComponents(py::module_& m);
// automata
void register_LabelledMultidigraph(py::module_& m);
void register_NFA(py::module_& m);
void register_CompileRegexToNFA(py::module_& m);
// network
void register_LogicParameter(py::module_& m);
void register_Network(py::module_& m);
void register_OrderParameter(py::module_& m);
void register_Parameter(py::module_& m);
void register_Domain(py::module_& m);
// parameter
void register_ParameterGraph(py::module_& m);
void register_Configuration(py::module_& m);
void register_configuration(py::module_& m);
void register_ParameterSampler(py::module_& m);
void register_NewComputeSingleGeneQuery(py::module_& m);
// dynamics
void register_DomainGraph(py::module_& m);
// pattern
void register_MatchingGraph(py::module_& m);
void register_MatchingRelation(py::module_& m);
void register_Pattern(py::module_& m);
void register_PatternGraph(py::module_& m);
void register_QueryCycleMatch(py::module_& m);
void register_QueryPathMatch(py::module_& m);
void register_CycleMatch(py::module_& m);
void register_PathMatch(py::module_& m);
void register_FindPath(py::module_& m);
void register_SearchGraph(py::module_& m);
