// Registration of the common object model.
#include "common/typed_object.h"
#include "module/registration.h"

void register_TypedObject(py::module_& m) {
  py::class_<TypedObject, std::shared_ptr<TypedObject>>(m, "TypedObject")
      .def("type", &TypedObject::type);
}
