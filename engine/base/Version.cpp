// Version of the engine layer, for logs and `rpgcore --version`.
namespace engine {
const char* engineVersion() { return "rpgcore-engine 0.1"; }
}  // namespace engine
