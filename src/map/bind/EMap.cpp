// Module EMap: the map (CMapObject) and the scene manager
// (CMapSceneManager) for scripts.
//
// A role argument is a wrapper of a node that is a role (a script's
// CSprite2D, src/map/bind/MapSprite2D.h); None or a dead wrapper is no role,
// a live wrapper of another kind raises TypeError.
#include <cmath>

#include "src/map/MyMap.h"
#include "src/map/MyMapScene.h"
#include "src/map/bind/MapScript.h"
#include "src/script/Python.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"

using rpgcore::MapRole;
using rpgcore::MapVec2;
using rpgcore::MyMap;
using rpgcore::MyMapSceneManager;
using rpgcore::SIntPos;

namespace {

// The role an argument stands for: false with TypeError set for a live
// wrapper of a node that is no role, or for anything that is no wrapper.
bool roleArg(PyObject* arg, MapRole** out) {
  *out = nullptr;
  // The answer and the role are separate: true with a null role means None or a dead wrapper, so
  // each caller decides for itself what having no role means. False means an exception is set and
  // the caller must return null.
  if (arg == Py_None) return true;
  if (!wrap::IsRefObject(arg)) {
    wrap::wrongKind(arg, "a role");
    return false;
  }
  // Reading the object through PY_RefBase relies on the IsRefObject check above; any other Python
  // object has a different layout.
  engine::Ref* ref = reinterpret_cast<PY_RefBase*>(arg)->object;
  if (!ref) return true;
  // The run-time cast does two jobs: it tests whether the node is a role, and it yields the
  // address of its MapRole part, which need not be the address of the Ref.
  auto* role = dynamic_cast<MapRole*>(ref);
  if (!role) {
    wrap::wrongKind(arg, "a role");
    return false;
  }
  *out = role;
  return true;
}

// ------------------------------------------------------------------ CMapObject

using BMap = catalogue::Bind<ClassId::MyMap, MyMap>;

// SetMapHero(None) changes nothing: the present hero stays and the offset is ignored. Without a
// second argument the method table passes a yOffset of 0, so naming a hero again without it also
// resets the offset on its controller.
PyObject* setMapHero(MyMap* map, PyObject* roleObj, int yOffset) {
  MapRole* role;
  if (!roleArg(roleObj, &role)) return nullptr;
  if (role) {
    map->setMapHero(role);
    // The controller is looked up only after the role has become the hero, and the offset goes to
    // the controller, not to the role. A role without one is skipped silently.
    if (rpgcore::RoleController* c = map->getRoleDelegate(role)) c->setYOffset(yOffset);
  }
  Py_RETURN_NONE;
}

PyObject* setRoleYOffset(MyMap* map, PyObject* roleObj, int yOffset) {
  MapRole* role;
  if (!roleArg(roleObj, &role)) return nullptr;
  // The offset is kept by the controller alone. When the lookup finds none, the call still answers
  // None and nothing remembers the value for a controller made later.
  if (rpgcore::RoleController* c = map->getRoleDelegate(role)) c->setYOffset(yOffset);
  Py_RETURN_NONE;
}

PyObject* stopWalk(MyMap* map, PyObject* roleObj) {
  MapRole* role;
  if (!roleArg(roleObj, &role)) return nullptr;
  map->stopWalk(role);
  Py_RETURN_NONE;
}

// The last two arguments are optional in scripts: FindNonblock(10, 20, 3) arrives here with
// maxDist 64 and step 3 from the method table. The tuple goes back as a pair of ints.
std::tuple<int, int> findNonblock(MyMap* map, int x, int y, int dir, int maxDist, int step) {
  const SIntPos c = map->findNonblock(x, y, dir, maxDist, step);
  return {c.x, c.y};
}

int addBuilding(MyMap* map, const char* name, int x, int y) { return map->addBuilding(name, x, y); }
int removeBuilding(MyMap* map, const char* name, int x, int y) {
  return map->removeBuilding(name, x, y);
}

void removeJump(MyMap* map, int x, int y, int id) { map->removeJump(x, y, id); }

// Width and height default to 1 in the method table, so IsBlock(5, 7) asks about the rectangle at
// 5, 7 of size 1 by 1.
bool isBlock(MyMap* map, int x, int y, int w, int h) { return map->isBlockRect(x, y, w, h); }

std::tuple<int, int> mapSize(MyMap* map) {
  return {rpgcore::truncToInt(map->mapWidth()), rpgcore::truncToInt(map->mapHeight())};
}

// Builds the list by hand and returns a new reference. A map without a route gives an empty list,
// not None, so scripts can loop over the answer without a test.
PyObject* heroRoute(MyMap* map) {
  const std::vector<SIntPos> route = map->getHeroRoute();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(route.size()));
  if (!list) return nullptr;
  for (size_t i = 0; i < route.size(); ++i) {
    PyObject* item = Py_BuildValue("(ii)", route[i].x, route[i].y);
    if (!item) {
      // Dropping the list also releases the tuples stored so far; slots not yet filled are null,
      // which the list's own clean-up accepts.
      Py_DECREF(list);
      return nullptr;
    }
    // The macro takes over the reference to item, so there is no Py_DECREF for it here. It does
    // not release an old entry either, which is fine only because each slot of the new list is
    // filled once.
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

PyObject* isWalking(MyMap* map, PyObject* roleObj) {
  MapRole* role;
  if (!roleArg(roleObj, &role)) return nullptr;
  return wrap::yesNo(role && map->isWalking(role));
}

// Answers a pair of ints when the walk starts and None when it does not. A missing role also gives
// None, so a script cannot tell the two apart. A leader of None is valid and is passed on as a
// null leader.
PyObject* walkTo(MyMap* map, PyObject* roleObj, float x, float y, float speed, PyObject* leaderObj,
                 float followDist, unsigned char farSearch, int teamIndex) {
  MapRole *role, *leader;
  if (!roleArg(roleObj, &role) || !roleArg(leaderObj, &leader)) return nullptr;
  if (!role) Py_RETURN_NONE;
  MapVec2 target{x, y};
  if (!map->walkTo(role, target, speed, leader, followDist, farSearch != 0, teamIndex))
    Py_RETURN_NONE;
  // The pair is read from target after walkTo has returned, not from x and y, and is cut to ints,
  // since the walk itself works in floats.
  return Py_BuildValue("(ii)", rpgcore::truncToInt(target.x), rpgcore::truncToInt(target.y));
}

PyObject* notifyPosChange(MyMap* map, PyObject* roleObj) {
  MapRole* role;
  if (!roleArg(roleObj, &role)) return nullptr;
  if (role) map->notifyPosChange(role);
  Py_RETURN_NONE;
}

MyMap* createMap() { return MyMap::node(); }

// In a row's string the letters before the bar are required and those after it optional, their
// defaults following the function as template arguments; the part after the arrow is the result.
// The letters must match the function's parameters in order: "iii|ii->ii" with 64, 3 fits the five
// ints of findNonblock.
const wrap::Method kMapMethods[] = {
    BMap::def<"SetMapHero", "O|i->None", setMapHero, 0>(),
    BMap::def<"SetRoleYOffset", "Oi->None", setRoleYOffset>(),
    BMap::def<"StopWalk", "O->None", stopWalk>(),
    BMap::def<"AddBlock", "ii", &MyMap::addBlock>(),
    BMap::def<"RemoveBlock", "ii", &MyMap::removeBlock>(),
    BMap::def<"GetBlock", "ii->i", &MyMap::getBlock>(),
    BMap::def<"FindNonblock", "iii|ii->ii", findNonblock, 64, 3>(),
    BMap::def<"GetJump", "ii->i", &MyMap::getJump>(),
    BMap::def<"AddJump", "iiiii", &MyMap::addJump>(),
    BMap::def<"RemoveJump", "iii", removeJump>(),
    BMap::def<"RemoveJumpID", "i", &MyMap::removeJumpID>(),
    BMap::def<"AddMask", "ii", &MyMap::addMask>(),
    BMap::def<"RemoveMask", "ii", &MyMap::removeMask>(),
    BMap::def<"AddBuilding", "sii->i", addBuilding>(),
    BMap::def<"RemoveBuilding", "sii->i", removeBuilding>(),
    BMap::def<"IsBlock", "ii|ii->B", isBlock, 1, 1>(),
    BMap::def<"GetMapSize", "->ii", mapSize>(),
    BMap::def<"GetHeroRoute", "", heroRoute>(),  // a list of (x, y) int tuples
    BMap::def<"IsWalking", "O->B", isWalking>(),
    BMap::def<"WalkTo", "OfffOfB|i", walkTo, 0>(),  // (x, y) ints, or None
    BMap::def<"GoTo", "ff->B", &MyMap::goTo>(),
    BMap::def<"NotifyPosChange", "O->None", notifyPosChange>(),
    BMap::def<"SetCenterOffset", "i", &MyMap::setCenterOffset>(),
    BMap::def<"CalcPosZ", "ff->f", &MyMap::calcPosZ>(),
    BMap::def<"CalcPosZInvert", "ff->f", &MyMap::calcPosZInvert>(),
};

// ------------------------------------------------------------ CMapSceneManager

using BManager = catalogue::Bind<ClassId::MyMapSceneManager, MyMapSceneManager>;
constexpr const char* kManagerName = "MyMapSceneManager";

MyMapSceneManager* getInstance() { return MyMapSceneManager::sharedManager(); }

// The instance is tested first so that Destroy without a manager, or a second Destroy, does
// nothing.
void destroyManager() {
  if (MyMapSceneManager::hasInstance()) MyMapSceneManager::destroyInstance();
}

// The rows that read their own arguments make no self check of the
// binding's; a wrapper made by CMapSceneManager() has no manager, and they
// warn and answer None for it.
MyMapSceneManager* managerOf(PyObject* self, const char* method) {
  // The cast is unchecked: it holds because only functions in kManagerMethods call this, with the
  // self of their own class.
  auto* m = static_cast<MyMapSceneManager*>(reinterpret_cast<PY_RefBase*>(self)->object);
  if (!m) wrap::warnDead(kManagerName, method, self);
  return m;
}

// The order of checks shows in the result: a wrong argument count raises even on a wrapper without
// a manager, but such a wrapper answers None before the kinds of scene and hero are looked at. A
// hero of None is passed on as null.
PyObject* enterScene(PyObject* self, PyObject* args) {
  PyObject *sceneObj, *heroObj;
  const char* name;
  if (!PyArg_ParseTuple(args, "OsO", &sceneObj, &name, &heroObj)) return nullptr;
  MyMapSceneManager* m = managerOf(self, "EnterScene");
  if (!m) Py_RETURN_NONE;
  engine::Node* scene;
  MapRole* hero;
  if (!wrap::argAs<engine::Node>(sceneObj, &scene, wrap::kArgName<engine::Node>) ||
      !roleArg(heroObj, &hero))
    return nullptr;
  return wrap::yesNo(m->enterScene(scene, name, hero));
}

PyObject* enterSceneByPos(PyObject* self, PyObject* args) {
  PyObject* sceneObj;
  const char* name;
  float x, y;
  if (!PyArg_ParseTuple(args, "Osff", &sceneObj, &name, &x, &y)) {
    // Printed and cleared at once; no scene is entered.
    Python::PythonError();
    // Python does not allow a result to be returned while an exception is set, so the error has to
    // be cleared before this False. EnterScene differs: there the same mistake raises in the
    // script.
    return wrap::yesNo(false);
  }
  MyMapSceneManager* m = managerOf(self, "EnterSceneByPos");
  if (!m) Py_RETURN_NONE;
  engine::Node* scene;
  if (!wrap::argAs<engine::Node>(sceneObj, &scene, wrap::kArgName<engine::Node>)) return nullptr;
  return wrap::yesNo(m->enterSceneByPos(scene, name, x, y));
}

PyObject* pixelPos2GridPos(PyObject* self, PyObject* args) {
  int x, y;
  if (!PyArg_ParseTuple(args, "ii", &x, &y)) return nullptr;
  MyMapSceneManager* m = managerOf(self, "PixelPos2GridPos");
  if (!m) Py_RETURN_NONE;
  SIntPos g = m->pixelPos2GridPos(static_cast<float>(x), static_cast<float>(y));
  return Py_BuildValue("(ii)", g.x, g.y);
}

PyObject* gridPos2PixelPos(PyObject* self, PyObject* args) {
  int x, y;
  if (!PyArg_ParseTuple(args, "ii", &x, &y)) return nullptr;
  MyMapSceneManager* m = managerOf(self, "GridPos2PixelPos");
  if (!m) Py_RETURN_NONE;
  SIntPos p = m->gridPos2PixelPos(x, y);
  return Py_BuildValue("(ii)", p.x, p.y);
}

PyObject* setDisplayScope(PyObject* self, PyObject* args) {
  int load, unload;
  if (!PyArg_ParseTuple(args, "ii", &load, &unload)) return nullptr;
  if (MyMapSceneManager* m = managerOf(self, "SetDisplayScope")) m->setDisplayScope(load, unload);
  Py_RETURN_NONE;
}

void setMapResPath(MyMapSceneManager* m, const char* res, const char* tiles) {
  m->setMapResPath(res, tiles);
}

bool leaveScene(MyMapSceneManager* m) { return m->leaveScene(); }
bool getIsBlkDisplay(MyMapSceneManager* m) { return m->getIsBlkDisplay(); }
void setIsBlkDisplay(MyMapSceneManager* m, unsigned char on) { m->setIsBlkDisplay(on != 0); }

// The raw rows receive self and the unparsed argument tuple, so the format inside each function
// must be kept equal to its row's string by hand, as with "OsO" for EnterScene.
const wrap::Method kManagerMethods[] = {
    BManager::staticDef<"GetInstance", "->CMapSceneManager", getInstance>(),
    BManager::staticDef<"Destroy", "", destroyManager>(),
    BManager::defAs<"GetCurrentMap", "getCurrentMap", "->CMapObject",
                    &MyMapSceneManager::getCurrentMap>(),
    BManager::defAs<"SetMapResPath", "setMapResPath", "ss", setMapResPath>(),
    BManager::defAs<"LeaveScene", "leaveScene", "->B", leaveScene>(),
    BManager::raw<"EnterScene", "OsO->B", enterScene>(),
    BManager::raw<"EnterSceneByPos", "Osff->B", enterSceneByPos>(),
    BManager::raw<"PixelPos2GridPos", "ii->ii", pixelPos2GridPos>(),
    BManager::raw<"GridPos2PixelPos", "ii->ii", gridPos2PixelPos>(),
    BManager::raw<"SetDisplayScope", "ii", setDisplayScope>(),
    BManager::defAs<"GetIsBlkDisplay", "getIsBlkDisplay", "->B", getIsBlkDisplay>(),
    BManager::defAs<"SetIsBlkDisplay", "setIsBlkDisplay", "B", setIsBlkDisplay>(),
};

}  // namespace

RPG_BIND_CLASS(MyMap, kMapMethods, BMap::init<createMap>);
// With no init function, calling CMapSceneManager() yields a wrapper holding no manager; scripts
// get the working one from GetInstance.
RPG_BIND_CLASS(MyMapSceneManager, kManagerMethods, nullptr);

PyObject* MapInit() { return catalogue::createModule(catalogue::Module::EMap); }
