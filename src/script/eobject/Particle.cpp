// CParticleSystem and CParticleSystemQuad: emitters from particle files.
#include "engine/particles/ParticleSystem.h"

#include <string>

#include "src/script/catalogue/Catalogue.h"

using engine::ParticleSystem;
using engine::ParticleSystemQuad;

namespace {

using BSystem = catalogue::Bind<ClassId::ParticleSystem, ParticleSystem>;
using BQuad = catalogue::Bind<ClassId::ParticleSystemQuad, ParticleSystemQuad>;

// 0 free, 1 relative, 2 grouped; other codes: free.
void setPositionType(ParticleSystem* p, int type) {
  // Only 1 and 2 are matched, so 0, 3 or -1 all end as FREE and no number from a script is cast to
  // an enumerator that does not exist. GetPositionType does cast the enumerator to int, so both
  // directions agree only while the enum's own values follow the same 0, 1, 2 order.
  p->setPositionType(type == 1   ? ParticleSystem::PositionType::RELATIVE
                     : type == 2 ? ParticleSystem::PositionType::GROUPED
                                 : ParticleSystem::PositionType::FREE);
}

// Each entry joins a script name, a signature and a function; letters before the arrow are
// arguments, those after it results. The lambdas adapt members whose parameters or result do not
// fit the signature directly.
const wrap::Method kSystemMethods[] = {
    BSystem::def<"GetDuration", "->f", &ParticleSystem::getDuration>(),
    BSystem::def<"SetDuration", "f", &ParticleSystem::setDuration>(),
    BSystem::def<"StopSystem", "", &ParticleSystem::stopSystem>(),
    BSystem::def<"ResumeSystem", "", &ParticleSystem::resumeSystem>(),
    BSystem::def<"ResetSystem", "", &ParticleSystem::resetSystem>(),
    BSystem::def<"SetPositionType", "i", setPositionType>(),
    BSystem::def<"GetPositionType", "->i",
                 [](ParticleSystem* p) { return int(p->getPositionType()); }>(),
    BSystem::def<"SetBlendAdditive", "B", &ParticleSystem::setBlendAdditive>(),
    BSystem::def<"IsBlendAdditive", "->B", &ParticleSystem::isBlendAdditive>(),
    BSystem::def<"SetParticleParam", "if",
                 [](ParticleSystem* p, int index, float value) {
                   p->setParticleParam(index, value);
                 }>(),
    BSystem::def<"GetParticleParam", "i->f", &ParticleSystem::getParticleParam>(),
    BSystem::def<"SetBlendFunc", "II",
                 [](ParticleSystem* p, unsigned int src, unsigned int dst) {
                   // Two script integers become one BlendFunc, filled in declaration order, so the
                   // source factor must stay first.
                   p->setBlendFunc(engine::BlendFunc{src, dst});
                 }>(),
    BSystem::def<"GetBlendFunc", "->II", &ParticleSystem::getBlendFunc>(),
};

ParticleSystemQuad* createQuad(std::string_view file) {
  return ParticleSystemQuad::create(std::string(file));
}

}  // namespace

// No constructor function is passed here, unlike for the quad class below.
RPG_BIND_CLASS(ParticleSystem, kSystemMethods, nullptr);
// The quad class brings only its constructor, which takes one file path, and no method table of
// its own.
RPG_BIND_SAME(ParticleSystemQuad, BQuad::init<createQuad>);
