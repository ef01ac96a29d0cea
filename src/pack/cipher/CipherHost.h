// What the cipher and user-data helpers need from outside: the host's
// protected user-data store and URL coding (CipherHost), and the two keys of
// that store (UserDataKeySource). The host bridge implements CipherHost and
// may supply the keys itself; until then the keys come from a settings file
// in the work directory (FileUserDataKeySource).
//
// The keys are deployment secrets: never a literal in code, never logged,
// wiped from memory when a UserDataKeyConfig dies.
//
// Threads: the setters and getters are guarded by one lock; the user-data
// calls run on the calling thread and wait for the host.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace rpgcore {

// Two keys of 8 ASCII letters each.
struct UserDataKeyConfig {
  std::string first;
  std::string second;
  UserDataKeyConfig() = default;
  UserDataKeyConfig(const UserDataKeyConfig&) = default;
  UserDataKeyConfig& operator=(const UserDataKeyConfig&) = default;
  ~UserDataKeyConfig();  // zero-fills both keys
};

// True when key is exactly 8 ASCII letters.
bool IsValidUserDataKey(std::string_view key);

// Where the key configuration comes from.
class UserDataKeySource {
 public:
  virtual ~UserDataKeySource() = default;
  // Fills keys and returns true; false with a reason in why (never key
  // material) when no valid configuration is there.
  virtual bool loadKeys(UserDataKeyConfig& keys, std::string& why) = 0;
};

// Reads "Config/userdata.ini" under a work directory at every call:
//   # comment
//   first = ABCDEFGH
//   second = IJKLMNOP
class FileUserDataKeySource : public UserDataKeySource {
 public:
  explicit FileUserDataKeySource(std::string workDirectory);
  bool loadKeys(UserDataKeyConfig& keys, std::string& why) override;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Parses the settings text above; false with a reason when a key is missing
// or not 8 ASCII letters.
bool ParseUserDataKeys(std::string_view text, UserDataKeyConfig& keys, std::string& why);

// The host's side.
class CipherHost {
 public:
  virtual ~CipherHost() = default;
  // "setMyUserDataKeyConfig": keys of the protected store, sent before each access.
  virtual void setMyUserDataKeyConfig(const std::string& first, const std::string& second) = 0;
  // "writeUserData": stores value under name.
  virtual bool writeUserData(const std::string& value, const std::string& name) = 0;
  // "readUserData": the stored value, empty when nothing is stored.
  virtual std::string readUserData(const std::string& name) = 0;
  // "strURLEncode" / "strURLDecode".
  virtual std::string strURLEncode(const std::string& text) = 0;
  virtual std::string strURLDecode(const std::string& text) = 0;
};

// Installs (or with nullptr removes) the host and the key source.
void SetCipherHost(std::shared_ptr<CipherHost> host);
std::shared_ptr<CipherHost> GetCipherHost();
void SetUserDataKeySource(std::shared_ptr<UserDataKeySource> source);
std::shared_ptr<UserDataKeySource> GetUserDataKeySource();

// Where the helpers' error lines go (the engine log unless replaced; nullptr
// restores it). Lines never hold key material.
using CipherLogFn = void (*)(const std::string& line);
void SetCipherLog(CipherLogFn log);

// Sends the key configuration, then stores value under name. Without a host
// or without a valid key configuration nothing is stored (logged).
void WriteUserData(const std::string& name, const std::string& value);

// Sends the key configuration, then reads the value stored under name;
// empty when nothing is stored, or without host or keys (logged).
std::string ReadUserData(const std::string& name);

}  // namespace rpgcore
