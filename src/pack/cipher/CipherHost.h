// What the cipher and user-data helpers need from outside: the host's
// protected user-data store, its URL coding, and the two keys of that store.
// It is a seam (engine/core/Seam.h): the host bridge installs the host's
// calls (setEngine), tests set their own (set), and the defaults work without
// a host: no store (each access is refused and logged), URL form coding done
// here, and the keys read from "Config/userdata.ini" under the work path
// (FileUserDataKeys).
//
// The keys are deployment secrets: never a literal in code, never logged,
// wiped from memory when a UserDataKeyConfig dies.
//
// Threads: the seam is set at start-up; the user-data calls run on the
// calling thread and wait for the host.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

#include "engine/core/Seam.h"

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

// Parses the settings text:
//   # comment
//   first = ABCDEFGH
//   second = IJKLMNOP
// False with a reason (never key material) when a key is missing or not 8
// ASCII letters.
bool ParseUserDataKeys(std::string_view text, UserDataKeyConfig& keys, std::string& why);

// Reads "Config/userdata.ini" under `workDirectory` at every call.
bool FileUserDataKeys(const std::string& workDirectory, UserDataKeyConfig& keys, std::string& why);

struct CipherHooks {
  // "setMyUserDataKeyConfig": keys of the protected store, sent before each access.
  void (*setMyUserDataKeyConfig)(const std::string& first, const std::string& second) = nullptr;
  // "writeUserData": stores value under name.
  bool (*writeUserData)(const std::string& value, const std::string& name) = nullptr;
  // "readUserData": the stored value, empty when nothing is stored.
  std::string (*readUserData)(const std::string& name) = nullptr;
  // "strURLEncode" / "strURLDecode".
  std::string (*strURLEncode)(const std::string& text) = nullptr;
  std::string (*strURLDecode)(const std::string& text) = nullptr;
  // The store's keys; false with a reason (never key material).
  bool (*loadUserDataKeys)(UserDataKeyConfig& keys, std::string& why) = nullptr;

  // No store; URL form coding; keys from the work path's settings file.
  static CipherHooks defaults();
  static constexpr auto kMembers = std::make_tuple(
      &CipherHooks::setMyUserDataKeyConfig, &CipherHooks::writeUserData, &CipherHooks::readUserData,
      &CipherHooks::strURLEncode, &CipherHooks::strURLDecode, &CipherHooks::loadUserDataKeys);
};

using CipherSeam = engine::Seam<CipherHooks>;

// Sends the key configuration, then stores value under name. Without a store
// or without a valid key configuration nothing is stored (logged; the lines
// never hold key material).
void WriteUserData(const std::string& name, const std::string& value);

// Sends the key configuration, then reads the value stored under name;
// empty when nothing is stored, or without store or keys (logged).
std::string ReadUserData(const std::string& name);

}  // namespace rpgcore
