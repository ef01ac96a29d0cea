// CPaletteManager: the palette configurations sprites recolour themselves
// with, loaded by path.
#include "src/sprite/PaletteManager.h"

#include <string>

#include "src/script/catalogue/Catalogue.h"

using rpgcore::PaletteManager;

namespace {

using B = catalogue::Bind<ClassId::PaletteManager, PaletteManager>;

bool loadPalette(PaletteManager* m, std::string_view path, bool reload) {
  return m->addWithConfig(std::string(path), reload);
}

int colorCount(PaletteManager* m, std::string_view path) {
  return m->getColorCount(std::string(path));
}

// Destroy is the class's own (static): the manager goes, and its wrapper is
// unlinked first, so later calls through it warn instead of reaching it.
const wrap::Method kPaletteManagerMethods[] = {
    B::staticDef<"GetInstance", "->CPaletteManager", &PaletteManager::getInstance>(),
    B::staticDef<"Destroy", "", &PaletteManager::destroyInstance>(),
    B::def<"LoadPalette", "s|B->B", loadPalette, false>(),
    B::def<"GetColorCount", "s->i", colorCount>(),
};

}  // namespace

RPG_BIND_CLASS(PaletteManager, kPaletteManagerMethods, nullptr);
