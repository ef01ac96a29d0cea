// Version of the system's core library.
namespace rpgcore {
const char* version() { return "rpgcore 0.1.0"; }
}  // namespace rpgcore
