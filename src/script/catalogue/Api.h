// The script API as the class table and the method rows describe it: a
// listing for people (`rpgcore api`) and Python stub files for editors
// (`rpgcore api --stubs DIR`). Needs no interpreter.
#pragma once

#include <string>
#include <vector>

namespace catalogue {

// The modules that hold bound classes, by name, in registration order.
std::vector<std::string> moduleNames();

// Every class of `module` ("" for all modules): its base, constructor format,
// entrust default and own methods with their signatures; planned classes are
// listed as such. False when no module has that name.
bool describeApi(const std::string& module, std::string& out);

// The stub text (.pyi) of one module; false when no module has that name.
bool stubsOf(const std::string& module, std::string& out);

}  // namespace catalogue
