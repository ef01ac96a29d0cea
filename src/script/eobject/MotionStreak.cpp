// CMotionStreak3D and CMotionStreak: ribbons behind moving nodes.
#include "engine/draw/MotionStreak.h"

#include <string>

#include "engine/textures/Texture2D.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"

using engine::Color3B;
using engine::MotionStreak;
using engine::MotionStreak3D;
using engine::Texture2D;
using uc = unsigned char;

namespace {

using B3D = catalogue::Bind<ClassId::MotionStreak3D, MotionStreak3D>;
using B = catalogue::Bind<ClassId::MotionStreak, MotionStreak>;

// Shared by both ribbon classes, whose engine methods have the same names and arguments. The
// colour parts arrive as plain ints and the cast keeps their low eight bits: 255 stays 255, 300
// becomes 44, -1 becomes 255.
template <class T>
bool initWithFile(T* m, std::string_view file, float fade, float minSeg, float stroke, int r, int g,
                  int b) {
  return m->initWithFile(std::string(file), fade, minSeg, stroke, Color3B(uc(r), uc(g), uc(b)));
}

// Differs from the file version only in its source; the colour parts are narrowed in the same way.
template <class T>
bool initWithTexture(T* m, Texture2D* texture, float fade, float minSeg, float stroke, int r, int g,
                     int b) {
  return m->initWithTexture(texture, fade, minSeg, stroke, Color3B(uc(r), uc(g), uc(b)));
}

// The "BBB" signature already delivers bytes, so no cast is needed here.
template <class T>
void setColour(T* m, uc r, uc g, uc b) {
  m->setColor(Color3B(r, g, b));
}

// Source factor first, destination second, as the script gives them.
template <class T>
void setBlend(T* m, unsigned int src, unsigned int dst) {
  m->setBlendFunc(engine::BlendFunc{src, dst});
}

// The three defaults of 255 make a ribbon white when the script names no colour. SetSweepAxis is
// the one method the plain ribbon's table lacks.
const wrap::Method k3DMethods[] = {
    B3D::def<"InitWithFile", "sfff|iii->B", initWithFile<MotionStreak3D>, 255, 255, 255>(),
    B3D::def<"InitWithTexture", "Offf|iii->B", initWithTexture<MotionStreak3D>, 255, 255, 255>(),
    B3D::def<"SetColor", "BBB", setColour<MotionStreak3D>>(),
    B3D::def<"SetBlendFunc", "II", setBlend<MotionStreak3D>>(),
    B3D::def<"GetBlendFunc", "->II", &MotionStreak3D::getBlendFunc>(),
    B3D::def<"SetTexture", "O", &MotionStreak3D::setTexture>(),
    B3D::def<"GetTexture", "->CTexture2D", &MotionStreak3D::getTexture>(),
    B3D::def<"Reset", "", &MotionStreak3D::reset>(),
    B3D::def<"SetStroke", "f", &MotionStreak3D::setStroke>(),
    B3D::def<"SetSweepAxis", "fff",
             [](MotionStreak3D* m, float x, float y, float z) {
               m->setSweepAxis(engine::Vec3(x, y, z));
             }>(),
};

// Kept apart from the 3D table because each row is bound to its own engine class, though the
// templates above are shared.
const wrap::Method kMethods[] = {
    B::def<"InitWithFile", "sfff|iii->B", initWithFile<MotionStreak>, 255, 255, 255>(),
    B::def<"InitWithTexture", "Offf|iii->B", initWithTexture<MotionStreak>, 255, 255, 255>(),
    B::def<"SetColor", "BBB", setColour<MotionStreak>>(),
    B::def<"SetBlendFunc", "II", setBlend<MotionStreak>>(),
    B::def<"GetBlendFunc", "->II", &MotionStreak::getBlendFunc>(),
    B::def<"SetTexture", "O", &MotionStreak::setTexture>(),
    B::def<"GetTexture", "->CTexture2D", &MotionStreak::getTexture>(),
    B::def<"Reset", "", &MotionStreak::reset>(),
    B::def<"SetStroke", "f", &MotionStreak::setStroke>(),
};

}  // namespace

// The object starts without a texture or measures; InitWithFile or InitWithTexture supplies them
// and reports success as a boolean.
RPG_BIND_CLASS(MotionStreak3D, k3DMethods, B3D::init<[] { return MotionStreak3D::create(); }>);
RPG_BIND_CLASS(MotionStreak, kMethods, B::init<[] { return MotionStreak::create(); }>);
