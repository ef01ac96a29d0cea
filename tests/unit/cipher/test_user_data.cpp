// User-data key configuration from the work directory's settings file, and
// the order of host calls for protected user data.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "src/pack/cipher/CipherHost.h"
#include "src/pack/cipher/DesString.h"

namespace {

namespace fs = std::filesystem;

// A host that keeps entries in memory and records each call; the seam's
// hooks reach it through one global.
struct RecordingHost {
  // One entry per key, write or read hook, in call order. Names and values are included but the
  // keys are not; the URL and key-loading hooks add nothing.
  std::vector<std::string> calls;
  // The two keys as the latest setMyUserDataKeyConfig call passed them.
  std::string first, second;
  std::map<std::string, std::string> store;
};
// Set only between SetUp and TearDown. The hooks dereference it without a check, so they must not
// run outside that span.
RecordingHost* gHost = nullptr;
std::string gWorkDir;

// The lambdas capture nothing and look up gHost and gWorkDir when they are called, so one set of
// hooks serves whichever fixture is current.
rpgcore::CipherHooks recordingHooks() {
  rpgcore::CipherHooks h;
  h.setMyUserDataKeyConfig = [](const std::string& a, const std::string& b) {
    gHost->calls.push_back("setMyUserDataKeyConfig");
    gHost->first = a;
    gHost->second = b;
  };
  h.writeUserData = [](const std::string& value, const std::string& name) {
    // The value comes before the name, in the order of the hook's parameters: "writeUserData
    // player-1 account".
    gHost->calls.push_back("writeUserData " + value + " " + name);
    gHost->store[name] = value;
    return true;
  };
  h.readUserData = [](const std::string& name) {
    gHost->calls.push_back("readUserData " + name);
    // Uses find because operator[] would add an empty entry for a name that was only read.
    auto it = gHost->store.find(name);
    return it == gHost->store.end() ? std::string() : it->second;
  };
  // These are markers and not real coding, so a test can tell the host's answer from the local
  // one.
  h.strURLEncode = [](const std::string& text) { return "enc(" + text + ")"; };
  h.strURLDecode = [](const std::string& text) { return "dec(" + text + ")"; };
  // Runs the real settings reader on the test's directory, so the tests cover parsing and
  // validation as well as the call order.
  h.loadUserDataKeys = [](rpgcore::UserDataKeyConfig& keys, std::string& why) {
    return rpgcore::FileUserDataKeys(gWorkDir, keys, why);
  };
  return h;
}

// Filled by the log sink, and global because the sink's lambda captures nothing. It outlives a
// single test, so SetUp clears it.
std::vector<std::string> gLog;

// Gives each test its own work directory and host, and installs the hooks and log sink that
// TearDown takes away again.
class UserData : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and the test's name go into the path, so tests of one run do not find each other's
    // settings files.
    dir_ =
        fs::temp_directory_path() /
        ("rpgcore_userdata_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "Config");
    gHost = &host_;
    gWorkDir = dir_.string();
    rpgcore::CipherSeam::set(recordingHooks());
    engine::setLogSink([](engine::LogLevel, const std::string& line) { gLog.push_back(line); });
    gLog.clear();
  }
  void TearDown() override {
    // The hooks go first, since they would dereference gHost after it is cleared below.
    rpgcore::CipherSeam::reset();
    engine::setLogSink(nullptr);
    gHost = nullptr;
    fs::remove_all(dir_);
  }
  void writeSettings(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // code under test reads it. Binary mode keeps the "\r\n" of a test as written.
    std::ofstream(dir_ / "Config" / "userdata.ini", std::ios::binary) << text;
  }
  fs::path dir_;
  RecordingHost host_;
};

TEST_F(UserData, KeysFromTheSettingsFileGoFirst) {
  // Also covers what the parser tolerates: a comment line, spaces around '=' and a CRLF line end.
  writeSettings("# user-data store\nfirst = AbCdEfGh\r\nsecond=QRSTuvwx\n");
  rpgcore::WriteUserData("account", "player-1");
  EXPECT_EQ(rpgcore::ReadUserData("account"), "player-1");
  EXPECT_EQ(rpgcore::ReadUserData("missing"), "");
  // The keys are handed over before every access and not once per run, so each write or read is
  // preceded by its own configuration call.
  const std::vector<std::string> expected = {
      "setMyUserDataKeyConfig", "writeUserData player-1 account", "setMyUserDataKeyConfig",
      "readUserData account",   "setMyUserDataKeyConfig",         "readUserData missing"};
  EXPECT_EQ(host_.calls, expected);
  EXPECT_EQ(host_.first, "AbCdEfGh");
  EXPECT_EQ(host_.second, "QRSTuvwx");
  EXPECT_TRUE(gLog.empty());
}

TEST_F(UserData, BadOrMissingKeysStopTheAccessWithoutLeakingThem) {
  struct Case {
    const char* what;
    const char* settings;  // nullptr: no file
    const char* logged;
  };
  const Case cases[] = {
      {"no file", nullptr, "cannot read"},
      {"second missing", "first=ABCDEFGH\n", "\"second\" is missing"},
      {"first missing", "second=ABCDEFGH\n", "\"first\" is missing"},
      {"seven letters", "first=ABCDEFG\nsecond=ABCDEFGH\n", "\"first\" is not 8 ASCII letters"},
      {"nine letters", "first=ABCDEFGH\nsecond=ABCDEFGHI\n", "\"second\" is not 8"},
      {"digit", "first=ABCD1FGH\nsecond=ABCDEFGH\n", "\"first\" is not 8"},
      {"non-ASCII", "first=ABCDEFG\xC3\xA9\nsecond=ABCDEFGH\n", "\"first\" is not 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous row's file, so that a row with null settings really runs without one.
    fs::remove(dir_ / "Config" / "userdata.ini");
    if (c.settings) writeSettings(c.settings);
    host_.calls.clear();
    gLog.clear();
    rpgcore::WriteUserData("account", "player-1");
    EXPECT_EQ(rpgcore::ReadUserData("account"), "");
    // A key failure has to stop the access before the host sees anything, neither the keys nor the
    // read or write.
    EXPECT_TRUE(host_.calls.empty());
    // One line from the write and one from the read, in that order, so the first entry is the
    // write's.
    ASSERT_EQ(gLog.size(), 2u);
    // rfind with position 0 matches only at the start of the line, so 0 means that the line begins
    // with this prefix.
    EXPECT_EQ(gLog[0].rfind("ERROR: WriteUserData: ", 0), 0u) << gLog[0];
    EXPECT_NE(gLog[0].find(c.logged), std::string::npos) << gLog[0];
    for (const auto& line : gLog) {
      // Every settings text above has a key starting with "ABCD", so an echoed key would be found.
      // The second pattern catches a key printed without its first letter.
      EXPECT_EQ(line.find("ABCD"), std::string::npos) << line;
      EXPECT_EQ(line.find("BCDEFG"), std::string::npos) << line;
    }
  }
}

// A settings path that holds a folder or a FIFO fails with the reason at
// once, instead of throwing from the stream or waiting for a writer.
TEST_F(UserData, SettingsThatAreNotARegularFileFailAtOnce) {
  const fs::path settings = dir_ / "Config" / "userdata.ini";
  fs::remove(settings);
  fs::create_directories(settings);
  gLog.clear();
  EXPECT_EQ(rpgcore::ReadUserData("account"), "");
  ASSERT_FALSE(gLog.empty());
  EXPECT_NE(gLog[0].find("is a directory"), std::string::npos) << gLog[0];
  // The empty directory has to go before the FIFO can take the same path.
  fs::remove(settings);
  // Opening a FIFO for reading normally waits until a writer appears. No writer ever comes here,
  // so a reader that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  gLog.clear();
  EXPECT_EQ(rpgcore::ReadUserData("account"), "");
  ASSERT_FALSE(gLog.empty());
  EXPECT_NE(gLog[0].find("is not a regular file"), std::string::npos) << gLog[0];
  EXPECT_TRUE(host_.calls.empty());
  fs::remove(settings);
}

TEST_F(UserData, WithoutAHostStoreNothingIsStored) {
  // Both keys are valid, so the message expected below can come only from the absent store.
  writeSettings("first=ABCDEFGH\nsecond=IJKLMNOP\n");
  rpgcore::CipherSeam::reset();  // the defaults: no store, keys from the work path
  rpgcore::WriteUserData("a", "b");
  EXPECT_EQ(rpgcore::ReadUserData("a"), "");
  EXPECT_TRUE(host_.calls.empty());
  ASSERT_EQ(gLog.size(), 2u);
  EXPECT_NE(gLog[0].find("no host for the user-data store"), std::string::npos) << gLog[0];
  for (const auto& line : gLog) EXPECT_EQ(line.find("ABCDEFGH"), std::string::npos);
}

TEST_F(UserData, UrlHelpersGoToTheHostOrAreDoneHere) {
  EXPECT_EQ(rpgcore::StrURLEncode("a b"), "enc(a b)");
  EXPECT_EQ(rpgcore::StrURLDecode("a+b"), "dec(a+b)");
  rpgcore::CipherSeam::reset();
  // The two UTF-8 bytes of the accented letter are escaped separately, as %C3 and %A9.
  EXPECT_EQ(rpgcore::StrURLEncode("a b/\xc3\xa9"), "a+b%2F%C3%A9");
  EXPECT_EQ(rpgcore::StrURLDecode("a+b%2F"), "a b/");
}

TEST(UserDataKeys, Validation) {
  EXPECT_TRUE(rpgcore::IsValidUserDataKey("abcdWXYZ"));
  EXPECT_FALSE(rpgcore::IsValidUserDataKey(""));
  EXPECT_FALSE(rpgcore::IsValidUserDataKey("abcdWXY "));
  // The length is right, with seven letters and a NUL, so this shows that the characters are
  // checked too.
  EXPECT_FALSE(rpgcore::IsValidUserDataKey(std::string("abcdWXY\0", 8)));
  rpgcore::UserDataKeyConfig keys;
  std::string why;
  // The unknown name is skipped, and the last line counts although no newline ends it.
  EXPECT_TRUE(rpgcore::ParseUserDataKeys("other=1\nfirst=AAAAAAAA\nsecond=BBBBBBBB", keys, why));
  EXPECT_EQ(keys.first, "AAAAAAAA");
  EXPECT_EQ(keys.second, "BBBBBBBB");
}

}  // namespace
