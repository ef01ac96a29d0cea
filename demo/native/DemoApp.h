// The native demo game: what `rpgcore run` shows until the script host
// drives the game. An application delegate (launch, background, foreground)
// and its one scene, kept apart so the script-driven game can replace both.
#pragma once

#include <string>

#include "engine/base/Application.h"

namespace engine {
class Scene;
}

namespace demo {

// Builds the demo scene from the pictures in GAME_DIR/assets: a gradient
// sky, a translucent ground band, a standing hero, a hero walking to and fro,
// and a spinning star and a gem from the sprite sheet. Null (logged) when an
// asset is missing. Layout, in design points (1136 x 640, landscape):
//   standing hero: centre (200, 320), scale 3 (96 x 96 points)
//   walking hero:  starts at centre (300, 140), moves +600 in x over 2 s and back
//   star: centre (800, 480), gem: centre (950, 480), both scale 2
// A tap sends the walker to the tapped point; back (Esc) ends the demo.
engine::Scene* createDemoScene();

class DemoApplication : public engine::Application {
 public:
  explicit DemoApplication(std::string gameDir) : _gameDir(std::move(gameDir)) {}
  // Design resolution as the game sets it (1136 x 640 fixed height for a
  // landscape frame, 640 x 1136 fixed width otherwise), asset search path,
  // then runs the demo scene. False when the scene could not be built.
  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;

 private:
  std::string _gameDir;
};

}  // namespace demo
