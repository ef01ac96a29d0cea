// How the engine object kinds that methods take as arguments are named in
// their TypeError ("argument must be a node, not int").
#pragma once

#include "src/script/wrap/Args.h"

namespace engine {
class Node;
class Action;
class FiniteTimeAction;
class ActionInterval;
class Touch;
class Scene;
class Texture2D;
class SpriteFrame;
class Sprite;
class GridBase;
class Layer;
}  // namespace engine

namespace wrap {
template <>
inline constexpr const char* kArgName<engine::Node> = "a node";
template <>
inline constexpr const char* kArgName<engine::Action> = "an action";
template <>
inline constexpr const char* kArgName<engine::FiniteTimeAction> = "a finite-time action";
template <>
inline constexpr const char* kArgName<engine::ActionInterval> = "an interval action";
template <>
inline constexpr const char* kArgName<engine::Touch> = "a touch";
template <>
inline constexpr const char* kArgName<engine::Scene> = "a scene";
template <>
inline constexpr const char* kArgName<engine::Texture2D> = "a texture";
template <>
inline constexpr const char* kArgName<engine::SpriteFrame> = "a sprite frame";
template <>
inline constexpr const char* kArgName<engine::Sprite> = "a sprite";
template <>
inline constexpr const char* kArgName<engine::GridBase> = "a grid";
template <>
inline constexpr const char* kArgName<engine::Layer> = "a layer";
}  // namespace wrap
