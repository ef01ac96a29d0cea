// Animation configurations: one XML file naming a sprite sheet and listing
// named animations, each an ordered run of frames from that sheet with
// per-frame offsets, repeat counts, key-frame marks and tags.
//
//   <Animations>
//     <Plist path="role/hero.plist"/>                       optional
//     <Anim name="walk" fps="10" flipX="0" flipY="0" rotation="0">
//       <f id="hero_walk_0.png" offset="(0,2)" repeat="1" iskey="1" tag="step"/>
//     </Anim>
//   </Animations>
//
// Memory: a configuration owns its animations, an animation its frame entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rpgcore {

struct tagSprite2DFrameConfig {
  float offsetX = 0, offsetY = 0;  // added to the sprite's position while shown
  std::string frameName;           // sprite-frame name inside the sheet ("id")
  std::string tag;                 // handed to the key-frame callback
  int16_t repeat = 1;              // consecutive slots this frame fills, >= 1
  bool isKey = false;              // showing it fires the key-frame callback
};

struct tagSprite2DAnimation {
  int32_t fps = 8;
  std::vector<std::unique_ptr<tagSprite2DFrameConfig>> frames;  // document order
  bool flipX = false;
  bool flipY = false;
  float rotation = 0;  // degrees
};

struct tagSprite2DConfig {
  std::string sheetPath;  // as handed to the sprite-frame cache
  std::unordered_map<std::string, std::unique_ptr<tagSprite2DAnimation>> animations;
};

// The parts of one configuration file that do not depend on the file system.
struct Sprite2DConfigDocument {
  bool hasPlist = false;                      // a "Plist" element was present
  std::string plistPath;                      // its "path" ("" when absent or empty)
  std::unique_ptr<tagSprite2DConfig> config;  // sheetPath left empty
};

enum class Sprite2DParseStatus {
  Ok,
  NotXml,        // not well-formed, too deeply nested, or empty
  NoAnimations,  // no "Animations" root element
};

// Parses the bytes of a configuration file (a UTF-8 byte-order mark is
// skipped). Never throws; on failure out.config stays null.
// Absent required attributes read as empty: fps 8, offset (0,0), repeat 1.
Sprite2DParseStatus parseSprite2DConfig(const char* data, size_t size, Sprite2DConfigDocument& out);

// "dir/name.xml" -> "dir/name.plist"; only an extension of the last path
// component is cut, so "a.b/name" -> "a.b/name.plist".
std::string replaceExtensionWithPlist(const std::string& path);

}  // namespace rpgcore
