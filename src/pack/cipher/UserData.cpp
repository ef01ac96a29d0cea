// User-data key configuration and the protected user-data calls.
#include <string.h>  // explicit_bzero

#include <mutex>

#include "src/pack/InputFile.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/script/Log.h"

namespace rpgcore {
namespace {

struct Installed {
  std::mutex lock;
  std::shared_ptr<CipherHost> host;
  std::shared_ptr<UserDataKeySource> keys;
  CipherLogFn log = nullptr;
};

Installed& installed() {
  static Installed state;
  return state;
}

void logLine(const std::string& line) {
  CipherLogFn log;
  {
    std::lock_guard<std::mutex> guard(installed().lock);
    log = installed().log;
  }
  if (log)
    log(line);
  else
    Common::Detail::CLog::Instance().Printf("%s", line.c_str());
}

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Host and keys for one user-data access; false (logged) when either is missing.
bool prepare(const char* caller, std::shared_ptr<CipherHost>& host, UserDataKeyConfig& keys) {
  std::shared_ptr<UserDataKeySource> source;
  {
    std::lock_guard<std::mutex> guard(installed().lock);
    host = installed().host;
    source = installed().keys;
  }
  if (!host) {
    logLine(std::string("ERROR: ") + caller + ": no host for the user-data store");
    return false;
  }
  std::string why = "no user-data key configuration is set";
  if (!source || !source->loadKeys(keys, why)) {
    logLine(std::string("ERROR: ") + caller + ": " + why);
    return false;
  }
  host->setMyUserDataKeyConfig(keys.first, keys.second);
  return true;
}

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
  UserDataKeyConfig found;
  bool haveFirst = false, haveSecond = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (name != "first" && name != "second") continue;
    if (!IsValidUserDataKey(value)) {
      why = "user-data key \"" + std::string(name) + "\" is not 8 ASCII letters";
      return false;
    }
    (name == "first" ? found.first : found.second).assign(value);
    (name == "first" ? haveFirst : haveSecond) = true;
  }
  if (!haveFirst || !haveSecond) {
    why = std::string("user-data key \"") + (haveFirst ? "second" : "first") + "\" is missing";
    return false;
  }
  keys = found;
  return true;
}

FileUserDataKeySource::FileUserDataKeySource(std::string workDirectory)
    : path_(std::move(workDirectory)) {
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += "Config/userdata.ini";
}

bool FileUserDataKeySource::loadKeys(UserDataKeyConfig& keys, std::string& why) {
  // Two short lines and comments; a settings file past this is not one.
  constexpr uint64_t kMaxSettingsFile = 64 << 10;
  std::string s, reason;
  if (!pack::readRegularFile(path_, kMaxSettingsFile, s, &reason)) {
    why = "cannot read " + path_ + ": " + reason;
    wipe(s);
    return false;
  }
  bool ok = ParseUserDataKeys(s, keys, why);
  if (!ok) why += " (" + path_ + ")";
  wipe(s);
  return ok;
}

void SetCipherHost(std::shared_ptr<CipherHost> host) {
  std::lock_guard<std::mutex> guard(installed().lock);
  installed().host = std::move(host);
}

std::shared_ptr<CipherHost> GetCipherHost() {
  std::lock_guard<std::mutex> guard(installed().lock);
  return installed().host;
}

void SetUserDataKeySource(std::shared_ptr<UserDataKeySource> source) {
  std::lock_guard<std::mutex> guard(installed().lock);
  installed().keys = std::move(source);
}

std::shared_ptr<UserDataKeySource> GetUserDataKeySource() {
  std::lock_guard<std::mutex> guard(installed().lock);
  return installed().keys;
}

void SetCipherLog(CipherLogFn log) {
  std::lock_guard<std::mutex> guard(installed().lock);
  installed().log = log;
}

void WriteUserData(const std::string& name, const std::string& value) {
  std::shared_ptr<CipherHost> host;
  UserDataKeyConfig keys;
  // The host's boolean answer is not used by callers.
  if (prepare("WriteUserData", host, keys)) host->writeUserData(value, name);
}

std::string ReadUserData(const std::string& name) {
  std::shared_ptr<CipherHost> host;
  UserDataKeyConfig keys;
  if (!prepare("ReadUserData", host, keys)) return {};
  return host->readUserData(name);
}

}  // namespace rpgcore
