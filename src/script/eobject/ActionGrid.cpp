// The progress actions (CProgressTo, CProgressFromTo) over progress timers,
// and the grid actions (CWaves3D, CShaky3D, CPageTurn3D) over node grids.
#include "engine/actions/ActionGrid.h"

#include "engine/actions/ActionProgress.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ActionArgs.h"

using engine::GridSize;
using engine::Waves3D;

namespace {

using BProgressTo = catalogue::Bind<ClassId::ProgressTo, engine::ProgressTo>;
using BProgressFromTo = catalogue::Bind<ClassId::ProgressFromTo, engine::ProgressFromTo>;
using BWaves = catalogue::Bind<ClassId::Waves3D, Waves3D>;
using BShaky = catalogue::Bind<ClassId::Shaky3D, engine::Shaky3D>;
using BPageTurn = catalogue::Bind<ClassId::PageTurn3D, engine::PageTurn3D>;

// The grid's width and height arrive as floats: truncated as counts are (NaN
// and negatives 0); a grid of no cells or too many is refused by the engine
// (logged) and the wrapper stays empty.
GridSize gridOf(float w, float h) {
  return GridSize{eobject::countFrom<int>(w), eobject::countFrom<int>(h)};
}

Waves3D* createWaves(float d, float w, float h, unsigned int waves, float amplitude) {
  return Waves3D::create(d, gridOf(w, h), waves, amplitude);
}
engine::Shaky3D* createShaky(float d, float w, float h, int range, bool shakeZ) {
  return engine::Shaky3D::create(d, gridOf(w, h), range, shakeZ);
}
engine::PageTurn3D* createPageTurn(float d, float w, float h) {
  return engine::PageTurn3D::create(d, gridOf(w, h));
}

const wrap::Method kWavesMethods[] = {
    BWaves::def<"GetAmplitude", "->f", &Waves3D::getAmplitude>(),
    BWaves::def<"SetAmplitude", "f", &Waves3D::setAmplitude>(),
    BWaves::def<"GetAmplitudeRate", "->f", &Waves3D::getAmplitudeRate>(),
    BWaves::def<"SetAmplitudeRate", "f", &Waves3D::setAmplitudeRate>(),
};

}  // namespace

RPG_BIND_SAME(ProgressTo, BProgressTo::init<engine::ProgressTo::create>);
RPG_BIND_SAME(ProgressFromTo, BProgressFromTo::init<engine::ProgressFromTo::create>);
RPG_BIND_CLASS(Waves3D, kWavesMethods, BWaves::init<createWaves>);
RPG_BIND_SAME(Shaky3D, BShaky::init<createShaky>);
RPG_BIND_SAME(PageTurn3D, BPageTurn::init<createPageTurn>);
