// Desktop host: plays the Android host layer's part on a workstation.
namespace host {
const char* hostName() { return "desktop"; }
}  // namespace host
