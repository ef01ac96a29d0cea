// User-data key configuration and the protected user-data calls.
#include <string.h>  // explicit_bzero

#include "engine/core/Log.h"
#include "src/pack/InputFile.h"
#include "src/pack/PackHost.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/pack/cipher/DesString.h"

namespace rpgcore {
namespace {

// Reads the two user-data keys from a settings file and hands them to the host ahead of a
// protected read or write. Both calls go through prepare, which runs the key loader in CipherHooks
// (by default a read of Config/userdata.ini under the work path), passes the keys to the setter if
// there is one, and only then lets the store function run. Key text is overwritten after use: the
// file text once parsed, a UserDataKeyConfig in its destructor. The overwrite has to precede
// clear(), which sets the size to 0.
void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

std::string_view trim(std::string_view s) {
  // '\r' counts as blank, so files with CRLF line ends parse the same.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Sends the keys before one user-data access; false (logged) without a store
// or without valid keys.
bool prepare(const char* caller, const CipherHooks& h, bool hasStore) {
  if (!hasStore) {
    engine::log("ERROR: %s: no host for the user-data store", caller);
    return false;
  }
  // Local to this call, so the destructor wipes both keys on each way out.
  UserDataKeyConfig keys;
  // Stays as the logged reason when no loader is set; a loader that fails can replace it.
  std::string why = "no user-data key configuration is set";
  if (!h.loadUserDataKeys || !h.loadUserDataKeys(keys, why)) {
    engine::log("ERROR: %s: %s", caller, why.c_str());
    return false;
  }
  if (h.setMyUserDataKeyConfig) h.setMyUserDataKeyConfig(keys.first, keys.second);
  return true;
}

bool keysOfWorkPath(UserDataKeyConfig& keys, std::string& why) {
  return FileUserDataKeys(pack::workPath(), keys, why);
}

std::string urlEncode(const std::string& text) { return FormURLEncode(text); }
std::string urlDecode(const std::string& text) { return FormURLDecode(text); }

}  // namespace

UserDataKeyConfig::~UserDataKeyConfig() {
  wipe(first);
  wipe(second);
}

bool IsValidUserDataKey(std::string_view key) {
  if (key.size() != 8) return false;
  for (char ch : key)
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
  return true;
}

bool ParseUserDataKeys(std::string_view text, UserDataKeyConfig& keys, std::string& why) {
  // Filled apart from keys, which changes only once both names have valid values.
  UserDataKeyConfig found;
  bool haveFirst = false, haveSecond = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    // With no newline left, nl is npos and substr takes the rest, so a last line without a line
    // end still counts.
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    // Unknown names are skipped. A repeated name overwrites its earlier value, so the last one
    // counts.
    if (name != "first" && name != "second") continue;
    if (!IsValidUserDataKey(value)) {
      // Names the entry but not its value, because prepare writes this text to the log.
      why = "user-data key \"" + std::string(name) + "\" is not 8 ASCII letters";
      return false;
    }
    (name == "first" ? found.first : found.second).assign(value);
    (name == "first" ? haveFirst : haveSecond) = true;
  }
  if (!haveFirst || !haveSecond) {
    // With both missing, "first" is the one reported.
    why = std::string("user-data key \"") + (haveFirst ? "second" : "first") + "\" is missing";
    return false;
  }
  keys = found;
  return true;
}

bool FileUserDataKeys(const std::string& workDirectory, UserDataKeyConfig& keys, std::string& why) {
  std::string path = workDirectory;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "Config/userdata.ini";
  // Two short lines and comments; a settings file past this is not one.
  constexpr uint64_t kMaxSettingsFile = 64 << 10;
  std::string s, reason;
  if (!pack::readRegularFile(path, kMaxSettingsFile, s, &reason)) {
    why = "cannot read " + path + ": " + reason;
    wipe(s);
    return false;
  }
  bool ok = ParseUserDataKeys(s, keys, why);
  if (!ok) why += " (" + path + ")";
  wipe(s);
  return ok;
}

CipherHooks CipherHooks::defaults() {
  CipherHooks h;
  h.strURLEncode = urlEncode;
  h.strURLDecode = urlDecode;
  h.loadUserDataKeys = keysOfWorkPath;
  return h;
}

// The hook takes the value before the name, the reverse of the order here.
void WriteUserData(const std::string& name, const std::string& value) {
  const CipherHooks& h = CipherSeam::get();
  // The host's boolean answer is not used by callers.
  if (prepare("WriteUserData", h, h.writeUserData != nullptr)) h.writeUserData(value, name);
}

// A refused access also gives an empty text; only the log tells it from an empty value.
std::string ReadUserData(const std::string& name) {
  const CipherHooks& h = CipherSeam::get();
  if (!prepare("ReadUserData", h, h.readUserData != nullptr)) return {};
  return h.readUserData(name);
}

}  // namespace rpgcore
