// SpriteFrameCache: sprite frames by name, loaded from property-list sheets.
//
// A sheet is a plist with a "frames" dict (formats 0 to 3 of the common sheet
// writers) and an optional "metadata" dict naming its texture
// ("textureFileName", relative to the sheet's folder; without one, the
// sheet's name with ".png"). Frames keep a reference to their texture; the
// cache keeps one reference to each frame, so a frame nobody else holds
// (count 1) is "unused". Frame-loop thread only.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/core/Ref.h"

namespace engine {

class SpriteFrame;
class Texture2D;
struct PlistValue;

class SpriteFrameCache : public Ref {
 public:
  static SpriteFrameCache* getInstance();
  static void destroyInstance();

  // Loads the sheet and its texture; false (and a log line) when either is
  // missing or broken. A sheet already loaded is not read again.
  bool addSpriteFramesWithFile(const std::string& plist);
  bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile);
  bool addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
  // Frames from plist text already in memory (source names the sheet for removal).
  bool addSpriteFramesWithFileContent(const std::string& content, Texture2D* texture,
                                      const std::string& source = "");
  // Reads the sheet now, loads its texture on the loader thread, adds the
  // frames on the frame-loop thread and then calls back with the result.
  void addSpriteFramesWithFileAsync(const std::string& plist, std::function<void(bool)> callback,
                                    int priority = 0);
  bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

  // Adds (or replaces) one frame under name.
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  // The frame (or an alias of it); null when unknown.
  SpriteFrame* getSpriteFrameByName(const std::string& name) const;

  void removeSpriteFrameByName(const std::string& name);
  void removeSpriteFramesFromFile(const std::string& plist);
  void removeSpriteFramesFromTexture(Texture2D* texture);
  // Releases every frame only the cache holds.
  void removeUnusedSpriteFrames();
  void removeSpriteFrames();
  // Everything, for restart and tests.
  void reset();
  size_t getSpriteFrameCount() const { return _frames.size(); }

  ~SpriteFrameCache() override;

 private:
  SpriteFrameCache() = default;
  bool readSheet(const std::string& plist, PlistValue& out) const;
  std::string textureFileFor(const std::string& plist, const PlistValue& sheet) const;
  bool addFrames(const PlistValue& sheet, Texture2D* texture, const std::string& source);
  void forgetName(const std::string& name);

  std::map<std::string, SpriteFrame*> _frames;           // retained
  std::map<std::string, std::string> _aliases;           // alias -> frame name
  std::map<std::string, std::set<std::string>> _sheets;  // sheet key -> frame names
  uint64_t _generation = 1;
};

}  // namespace engine
