// Module entry: interpreter-version check, module creation and the
// registration table, in its fixed order.
#include <cstring>

#include "module/registration.h"

namespace {

constexpr char const* kBuiltFor = "3.12";

// pybind11 fills this definition in while it creates the module, and CPython keeps a pointer to
// it, so it needs static storage.
PyModuleDef kvl_module_def;

// The order matters: pybind11 writes a signature text when a method is defined, and a class
// registered later appears there under its C++ name. Network (14) and Parameter (16) therefore
// precede ParameterGraph (17).
void register_all(py::module_& m) {
  register_TypedObject(m);                //  1
  register_Annotation(m);                 //  2
  register_MorseDecomposition(m);         //  3
  register_MorseGraph(m);                 //  4
  register_Digraph(m);                    //  5
  register_Poset(m);                      //  6
  register_Component(m);                  //  7
  register_ComponentIterator(m);          //  8
  register_ComponentContainer(m);         //  9
  register_Components(m);                 // 10
  register_StrongComponents(m);           // 11
  register_LabelledMultidigraph(m);       // 12
  register_LogicParameter(m);             // 13
  register_Network(m);                    // 14
  register_OrderParameter(m);             // 15
  register_Parameter(m);                  // 16
  register_ParameterGraph(m);             // 17
  register_Configuration(m);              // 18
  register_configuration(m);              // 19
  register_ParameterSampler(m);           // 20
  register_Domain(m);                     // 21
  register_DomainGraph(m);                // 22
  register_MatchingGraph(m);              // 23
  register_MatchingRelation(m);           // 24
  register_Pattern(m);                    // 25
  register_PatternGraph(m);               // 26
  register_QueryCycleMatch(m);            // 27
  register_QueryPathMatch(m);             // 28
  register_CycleMatch(m);                 // 29
  register_PathMatch(m);                  // 30
  register_FindPath(m);                   // 31
  register_SearchGraph(m);                // 32
  register_NFA(m);                        // 33
  register_NewComputeSingleGeneQuery(m);  // 34
  register_CompileRegexToNFA(m);          // 35
}

}  // namespace

extern "C" PYBIND11_EXPORT PyObject* PyInit__kvl() {
  char const* running = Py_GetVersion();
  std::size_t const len = std::strlen(kBuiltFor);
  // The prefix test alone would accept "3.120"; the digit test refuses it, while "3.12.4" passes
  // because running[4] is '.'. After a prefix match running[len] is at worst the terminating NUL.
  if (std::strncmp(running, kBuiltFor, len) != 0 || (running[len] >= '0' && running[len] <= '9')) {
    PyErr_Format(PyExc_ImportError,
                 "Python version mismatch: module was compiled for Python %s, "
                 "but the interpreter version is incompatible: %s.",
                 kBuiltFor, running);
    return nullptr;
  }
  try {
    py::detail::get_internals();
    auto m = py::module_::create_extension_module("_kvl", nullptr, &kvl_module_def);
    register_exception_translation();
    register_all(m);
    // Both passes walk the module's __dict__, so they see just the classes registered by now; one
    // added after them would be neither guarded nor given __reduce_ex__.
    guard_module_classes(m);
    define_pickle_protocols(m);
    // release() keeps m from dropping its reference on return, since the interpreter takes one
    // over with the returned pointer.
    return m.release().ptr();
  } catch (py::error_already_set& e) {
    // Keeps the original Python error as the cause of the ImportError. This handler comes first
    // because error_already_set is itself a std::exception.
    py::raise_from(e, PyExc_ImportError, "initialization failed");
    return nullptr;
  } catch (std::exception const& e) {
    PyErr_SetString(PyExc_ImportError, e.what());
    return nullptr;
  }
}
