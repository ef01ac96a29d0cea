// CRenderTexture and CClippingNode: drawing into textures and through stencils.
#include "engine/clip/ClippingNode.h"

#include <string>

#include "engine/clip/RenderTexture.h"
#include "engine/textures/Texture2D.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/Children.h"

using engine::ClippingNode;
using engine::Node;
using engine::RenderTexture;
using uc = unsigned char;

namespace {

using BRender = catalogue::Bind<ClassId::RenderTexture, RenderTexture>;
using BClip = catalogue::Bind<ClassId::ClippingNode, ClippingNode>;

// Scripts give colours as bytes, while the engine's clear calls take floats from 0 to 1: 0 gives
// 0, 128 gives about 0.502 and 255 gives 1.
float unit(uc v) { return float(v) / 255.0f; }

const wrap::Method kRenderMethods[] = {
    BRender::def<"Begin", "", &RenderTexture::begin>(),
    BRender::def<"End", "", &RenderTexture::end>(),
    BRender::def<"Clear", "BBBB",
                 [](RenderTexture* t, uc r, uc g, uc b, uc a) {
                   t->clear(unit(r), unit(g), unit(b), unit(a));
                 }>(),
    BRender::def<"BeginWithClear", "BBBB|fi",
                 [](RenderTexture* t, uc r, uc g, uc b, uc a, float depth, int stencil) {
                   // With only the four colour bytes given, depth is 1 and stencil is 0, the two
                   // values listed after the lambda in parameter order.
                   t->beginWithClear(unit(r), unit(g), unit(b), unit(a), depth, stencil);
                 },
                 1, 0>(),
    BRender::def<"SaveToFile", "si->B",
                 [](RenderTexture* t, std::string_view name, int format) {
                   // The engine takes a std::string, so the view is copied into one. The engine's
                   // result is returned to the script.
                   return t->saveToFile(std::string(name), format);
                 }>(),
    BRender::def<"GetTexture", "->CTexture2D", &RenderTexture::getTexture>(),
    BRender::def<"SetKeepMatrix", "B", &RenderTexture::setKeepMatrix>(),
};

RenderTexture* createRender(float w, float h, int format, int depthStencil) {
  // The script's number is read as a signed int and converted here to the unsigned value the
  // engine takes.
  return RenderTexture::create(w, h, format, unsigned(depthStencil));
}

// GetChildren builds a new tuple on each call, so a script holds a snapshot that does not follow
// later changes to the node's children. The count is narrowed to int to match "->i".
const wrap::Method kClipMethods[] = {
    BClip::def<"GetChildrenCount", "->i",
               [](ClippingNode* c) { return static_cast<int>(c->getChildrenCount()); }>(),
    BClip::def<"GetChildren", "->CNode...",
               [](ClippingNode* c) { return eobject::childrenTuple(c->getChildren()); }>(),
    BClip::def<"SetStencil", "O", &ClippingNode::setStencil>(),
    BClip::def<"GetStencil", "->CNode", &ClippingNode::getStencil>(),
    BClip::def<"SetInverted", "B", &ClippingNode::setInverted>(),
    BClip::def<"IsInverted", "->B", &ClippingNode::isInverted>(),
    BClip::def<"SetAlphaThreshold", "f", &ClippingNode::setAlphaThreshold>(),
    BClip::def<"GetAlphaThreshold", "->f", &ClippingNode::getAlphaThreshold>(),
};

ClippingNode* createClip(float w, float h) {
  // Negative sizes become 0, and so does NaN, because any comparison with NaN is false: (-5, 40)
  // gives Size(0, 40).
  return ClippingNode::create(engine::Size(w > 0 ? w : 0, h > 0 ? h : 0));
}

}  // namespace

// The last two constructor arguments are optional: format defaults to 2 and depthStencil to
// kDepth24Stencil8.
RPG_BIND_CLASS(RenderTexture, kRenderMethods,
               BRender::init<createRender, 2, RenderTexture::kDepth24Stencil8>);
// Both sizes default to 0, so CClippingNode() creates a node of size (0, 0).
RPG_BIND_CLASS(ClippingNode, kClipMethods, BClip::init<createClip, 0, 0>);
