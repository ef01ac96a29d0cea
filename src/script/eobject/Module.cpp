// Module EObject.
#include "src/script/eobject/Module.h"

#include "src/script/catalogue/Catalogue.h"

// The class table supplies the classes; none is named here.
PyObject* ObjectModuleInit() { return catalogue::createModule(catalogue::Module::EObject); }
