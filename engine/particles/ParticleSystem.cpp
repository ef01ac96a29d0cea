// ParticleSystem: emission, simulation and quads.
#include "engine/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/draw/Geometry.h"
#include "engine/files/FileUtils.h"
#include "engine/image/Image.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/Renderer.h"
#include "engine/textures/Texture2D.h"
#include "engine/textures/TextureCache.h"

namespace engine {

namespace {
// Loads particle descriptions, simulates the particles and draws them as textured quads. create()
// goes through loadParticles and init(), which copies the config and schedules update(). Each
// update() emits from accumulated time, then ages and moves the particles in _particles; draw()
// turns them into quads and hands the renderer one command. emit() makes a particle's random
// choices and works out its changes per second at birth, so update() needs no randomness for live
// ones.
constexpr float kDeg = 3.14159265358979f / 180.0f;
// Counts the systems initialised, so that init() can vary the random sequence between them.
uint32_t g_seeds = 1;

// The texture a description names, beside the file, or its embedded picture.
Texture2D* textureFor(const ParticleConfig& c, const std::string& folder,
                      const std::string& plist) {
  TextureCache* cache = TextureCache::getInstance();
  if (!c.textureFile.empty()) {
    // A name starting with '/' is used as it stands; others are looked for beside the description.
    std::string file = c.textureFile[0] == '/' ? c.textureFile : folder + c.textureFile;
    if (FileUtils::getInstance()->isFileExist(file)) {
      if (Texture2D* t = cache->addImage(file)) return t;
    }
  }
  if (!c.textureData.empty()) {
    // The key holds the description's path, so systems made from one file share the picture, and
    // it is decoded only when the cache lacks it.
    std::string key = plist + "#" + c.textureFile;
    if (Texture2D* t = cache->getTextureForKey(key)) return t;
    Image img;
    if (img.initWithImageData(c.textureData.data(), c.textureData.size()))
      return cache->addImage(img, key);
  }
  return nullptr;
}
}  // namespace

// Reads the description and its texture; false (one log line) when unusable.
bool loadParticles(const std::string& plistFile, ParticleConfig& config, Texture2D*& texture) {
  FileUtils* files = FileUtils::getInstance();
  std::string path = files->fullPathForFilename(plistFile);
  // Keeps the given name when the search finds nothing and lets the existence check below decide.
  if (path.empty()) path = plistFile;
  std::string text = files->isFileExist(path) ? files->getStringFromFile(path) : std::string();
  if (text.empty()) {
    logError("ERROR: ParticleSystem: cannot read %s", plistFile.c_str());
    return false;
  }
  std::string error;
  if (!parseParticleFile(text, config, error, plistFile)) {
    if (!error.empty()) logError("ERROR: ParticleSystem: %s: %s", plistFile.c_str(), error.c_str());
    return false;
  }
  // The folder keeps its slash: "fx/fire.plist" gives "fx/", and a bare name gives an empty
  // folder.
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  texture = textureFor(config, folder, path);
  // A description with neither a texture name nor an embedded picture is accepted without a
  // texture; draw() then uses the white one.
  if (!texture && (!config.textureFile.empty() || !config.textureData.empty())) {
    logError("ERROR: ParticleSystem: %s: texture %s missing", plistFile.c_str(),
             config.textureFile.c_str());
    return false;
  }
  return true;
}

ParticleSystem* ParticleSystem::create(const std::string& plistFile) {
  ParticleConfig config;
  Texture2D* texture = nullptr;
  if (!loadParticles(plistFile, config, texture)) return nullptr;
  return createWithConfig(config, texture);
}

ParticleSystem* ParticleSystem::createWithConfig(const ParticleConfig& config, Texture2D* texture) {
  auto* p = new ParticleSystem();
  p->init(config, texture);
  p->autorelease();
  return p;
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& plistFile) {
  ParticleConfig config;
  Texture2D* texture = nullptr;
  if (!loadParticles(plistFile, config, texture)) return nullptr;
  auto* q = new ParticleSystemQuad();
  q->init(config, texture);
  q->autorelease();
  return q;
}

bool ParticleSystem::init(const ParticleConfig& config, Texture2D* texture) {
  _config = config;
  setRef(_texture, texture);
  _emissionRate = config.emissionRate();
  _blendFunc = BlendFunc{config.blendSrc, config.blendDst};
  // Straight-alpha sources of the editors blend premultiplied here.
  if (_blendFunc.src == 0x0302 /* SRC_ALPHA */) _blendFunc.src = 1;
  _particles.reserve(size_t(config.maxParticles));
  // The multiplier is odd, so different counts give different 32-bit products until the counter
  // wraps.
  _seed ^= g_seeds++ * 2654435761u;
  scheduleUpdate();
  return true;
}

ParticleSystem::~ParticleSystem() { clearRef(_texture); }

void ParticleSystem::onEnter() {
  Node::onEnter();
  scheduleUpdate();
}

// Ends emission only; update() goes on moving live particles until they die. Clearing the counter
// keeps saved time from being spent after resumeSystem().
void ParticleSystem::stopSystem() {
  _active = false;
  _elapsed = _config.duration;
  _emitCounter = 0;
}

void ParticleSystem::resumeSystem() {
  _active = true;
  _elapsed = 0;
}

// Unlike resumeSystem(), this starts over empty: live particles vanish at once.
void ParticleSystem::resetSystem() {
  _active = true;
  _elapsed = 0;
  _emitCounter = 0;
  _particles.clear();
}

// Off selects premultiplied alpha, not the blend the description asked for.
void ParticleSystem::setBlendAdditive(bool on) {
  _blendFunc = on ? BlendFunc{1, 1} : BlendFunc::ALPHA_PREMULTIPLIED;
}

bool ParticleSystem::isBlendAdditive() const { return _blendFunc.src == 1 && _blendFunc.dst == 1; }

// Xorshift step scaled to -1..1, so base + variance * random() spreads to both sides: angle 90
// with variance 10 gives 80 to 100. The state must not be 0, a value the shifts can never leave.
float ParticleSystem::random() {
  _seed ^= _seed << 13;
  _seed ^= _seed >> 17;
  _seed ^= _seed << 5;
  return float(_seed) / float(UINT32_MAX) * 2 - 1;
}

// Reference point that emit() stores in start and draw() subtracts again at its current value. In
// FREE mode an emitter moved from x = 100 to 130 yields -30, which cancels the move and leaves
// older particles where they were. In the default case both are zero and particles follow the
// node.
Vec2 ParticleSystem::origin() const {
  switch (_positionType) {
    case PositionType::FREE:
      return convertToWorldSpace(Vec2());
    case PositionType::RELATIVE:
      return _position;
    default:
      return Vec2();
  }
}

// The indexes must match the table in getParticleParam(). Settings read by emit() affect new
// particles only, while gravity is read in each update() and bends live ones too. On false nothing
// has changed.
bool ParticleSystem::setParticleParam(int index, float v) {
  if (!std::isfinite(v)) return false;
  ParticleConfig& c = _config;
  switch (index) {
    case 0:
      _emissionRate = std::max(0.0f, v);
      return true;
    case 1:
      // The emission rate was worked out from the life in init() and stays as it was; index 0
      // changes it.
      c.life = std::max(0.0f, v);
      return true;
    case 2:
      c.lifeVar = std::max(0.0f, v);
      return true;
    case 3:
      c.angle = v;
      return true;
    case 4:
      c.angleVar = v;
      return true;
    case 5:
      c.speed = v;
      return true;
    case 6:
      c.speedVar = v;
      return true;
    case 7:
      c.gravityX = v;
      return true;
    case 8:
      c.gravityY = v;
      return true;
    case 9:
      c.radialAccel = v;
      return true;
    case 10:
      c.tangentialAccel = v;
      return true;
    case 11:
      c.startSize = std::max(0.0f, v);
      return true;
    case 12:
      c.startSizeVar = v;
      return true;
    case 13:
      c.endSize = v;
      return true;
    case 14:
      c.endSizeVar = v;
      return true;
    case 15:
      c.startSpin = v;
      return true;
    case 16:
      c.endSpin = v;
      return true;
    case 17:
      c.sourceVarX = v;
      return true;
    case 18:
      c.sourceVarY = v;
      return true;
    case 19:
      c.maxRadius = v;
      return true;
    case 20:
      c.minRadius = v;
      return true;
    case 21:
      c.rotatePerSecond = v;
      return true;
    case 22:
      if (v < 1 || v > ParticleConfig::kMaxParticles) return false;
      c.maxParticles = int(v);
      // Lowering the limit drops live particles from the end of the list at once.
      if (_particles.size() > size_t(c.maxParticles)) _particles.resize(size_t(c.maxParticles));
      return true;
    default:
      return false;
  }
}

float ParticleSystem::getParticleParam(int index) const {
  const ParticleConfig& c = _config;
  // An entry's position is its index in setParticleParam(); a new parameter needs a place in both,
  // and kParamCount has to grow with them.
  const float values[kParamCount] = {_emissionRate,
                                     c.life,
                                     c.lifeVar,
                                     c.angle,
                                     c.angleVar,
                                     c.speed,
                                     c.speedVar,
                                     c.gravityX,
                                     c.gravityY,
                                     c.radialAccel,
                                     c.tangentialAccel,
                                     c.startSize,
                                     c.startSizeVar,
                                     c.endSize,
                                     c.endSizeVar,
                                     c.startSpin,
                                     c.endSpin,
                                     c.sourceVarX,
                                     c.sourceVarY,
                                     c.maxRadius,
                                     c.minRadius,
                                     c.rotatePerSecond,
                                     float(c.maxParticles)};
  return index >= 0 && index < kParamCount ? values[index] : 0;
}

void ParticleSystem::emit() {
  const ParticleConfig& c = _config;
  Particle p{};
  p.life = std::max(0.0f, c.life + c.lifeVar * random());
  // Has to come before the divisions by p.life below.
  if (p.life <= 0) return;
  p.pos = Vec2(c.sourceX + c.sourceVarX * random(), c.sourceY + c.sourceVarY * random());
  p.start = origin();
  for (int i = 0; i < 4; ++i) {
    float s = std::clamp(c.startColor[i] + c.startColorVar[i] * random(), 0.0f, 1.0f);
    float e = std::clamp(c.endColor[i] + c.endColorVar[i] * random(), 0.0f, 1.0f);
    p.colour[i] = s;
    p.deltaColour[i] = (e - s) / p.life;
  }
  p.size = std::max(0.0f, c.startSize + c.startSizeVar * random());
  // A negative configured end size means "as at the start", which makes the delta 0. Otherwise the
  // delta is per second: 40 to 10 over 2 seconds gives -15.
  float end = c.endSize < 0 ? p.size : std::max(0.0f, c.endSize + c.endSizeVar * random());
  p.deltaSize = (end - p.size) / p.life;
  p.rotation = c.startSpin + c.startSpinVar * random();
  p.deltaRotation = (c.endSpin + c.endSpinVar * random() - p.rotation) / p.life;
  float a = (c.angle + c.angleVar * random()) * kDeg;
  if (c.emitterType == 0) {
    float speed = c.speed + c.speedVar * random();
    p.dir = Vec2(std::cos(a) * speed, std::sin(a) * speed);
    p.radialAccel = c.radialAccel + c.radialAccelVar * random();
    p.tangentialAccel = c.tangentialAccel + c.tangentialAccelVar * random();
  } else {
    // The radius runs from maxRadius to minRadius over the particle's life. In this mode update()
    // sets pos from angle and radius alone, replacing the source position chosen above.
    p.radius = c.maxRadius + c.maxRadiusVar * random();
    float endRadius = c.minRadius + c.minRadiusVar * random();
    p.deltaRadius = (endRadius - p.radius) / p.life;
    p.angle = a;
    p.degreesPerSecond = (c.rotatePerSecond + c.rotatePerSecondVar * random()) * kDeg;
  }
  _particles.push_back(p);
}

void ParticleSystem::update(float dt) {
  // NaN and negative steps become 0, and steps over one second become 1.
  if (!(dt > 0) || dt > 1) dt = dt > 1 ? 1 : 0;  // a stalled frame does not explode
  if (_active && _emissionRate > 0) {
    float rate = 1.0f / _emissionRate;
    // No time is saved up while the system is full, so slots that come free later are not filled
    // in a burst.
    if (_particles.size() < size_t(_config.maxParticles)) _emitCounter += dt;
    // At 10 particles per second rate is 0.1: a step of 0.25 emits two and keeps 0.05 for the next
    // frame. The counter drops even when emit() adds nothing, so a zero life does not keep the
    // loop going.
    while (_particles.size() < size_t(_config.maxParticles) && _emitCounter > rate) {
      emit();
      _emitCounter -= rate;
    }
    _elapsed += dt;
    if (_config.duration >= 0 && _elapsed > _config.duration) stopSystem();
  }
  for (size_t i = 0; i < _particles.size();) {
    Particle& p = _particles[i];
    p.life -= dt;
    if (p.life <= 0) {
      // The last particle takes the dead one's place and i stays put, so the moved one is still
      // updated in this pass. Removal needs no shifting, but the order of particles is not kept.
      p = _particles.back();
      _particles.pop_back();
      continue;
    }
    if (_config.emitterType == 0) {
      Vec2 radial;
      float len = std::sqrt(p.pos.x * p.pos.x + p.pos.y * p.pos.y);
      // Exactly at the centre there is no outward direction: radial and tangential stay zero and
      // only gravity accelerates the particle.
      if (len > 0) radial = Vec2(p.pos.x / len, p.pos.y / len);
      Vec2 tangential(-radial.y, radial.x);
      Vec2 acc(radial.x * p.radialAccel + tangential.x * p.tangentialAccel + _config.gravityX,
               radial.y * p.radialAccel + tangential.y * p.tangentialAccel + _config.gravityY);
      // Velocity changes first, and the position then moves by the new velocity.
      p.dir = Vec2(p.dir.x + acc.x * dt, p.dir.y + acc.y * dt);
      p.pos = Vec2(p.pos.x + p.dir.x * dt, p.pos.y + p.dir.y * dt);
    } else {
      p.angle += p.degreesPerSecond * dt;
      p.radius += p.deltaRadius * dt;
      p.pos = Vec2(-std::cos(p.angle) * p.radius, -std::sin(p.angle) * p.radius);
    }
    for (int k = 0; k < 4; ++k) p.colour[k] += p.deltaColour[k] * dt;
    p.size = std::max(0.0f, p.size + p.deltaSize * dt);
    p.rotation += p.deltaRotation * dt;
    ++i;
  }
}

void ParticleSystem::draw(Renderer* renderer, const Mat4& transform, uint32_t) {
  if (_particles.empty()) return;
  Texture2D* tex = _texture ? _texture : whiteTexture();
  float tw = float(tex->getPixelsWide()), th = float(tex->getPixelsHigh());
  if (tw <= 0 || th <= 0) return;
  Vec2 now = origin();
  _quads.resize(_particles.size());
  for (size_t i = 0; i < _particles.size(); ++i) {
    const Particle& p = _particles[i];
    Vec2 at(p.pos.x + p.start.x - now.x, p.pos.y + p.start.y - now.y);
    float h = p.size / 2;
    // Rotation is in degrees and positive is clockwise with y pointing up, hence the minus sign.
    float r = -p.rotation * kDeg, cs = std::cos(r), sn = std::sin(r);
    auto corner = [&](float x, float y) {
      return Vec3(at.x + x * cs - y * sn, at.y + x * sn + y * cs, 0);
    };
    V3F_C4B_T2F_Quad& q = _quads[i];
    q.bl.vertices = corner(-h, -h);
    q.br.vertices = corner(h, -h);
    q.tl.vertices = corner(-h, h);
    q.tr.vertices = corner(h, h);
    // Texture v runs downwards, so the top corners take 0 and the bottom ones 1.
    q.tl.texCoords = {0, 0};
    q.tr.texCoords = {1, 0};
    q.bl.texCoords = {0, 1};
    q.br.texCoords = {1, 1};
    // The node's opacity scales alpha before premultiplying, so it dims the colour channels as
    // well: alpha 0.5 at opacity 51 gives 0.1, and red 1 becomes 0.1.
    Color4B c = premultiplied(Color4F(p.colour[0], p.colour[1], p.colour[2],
                                      p.colour[3] * float(_displayedOpacity) / 255.0f));
    q.tl.colors = q.tr.colors = q.bl.colors = q.br.colors = c;
  }
  // The command gets a pointer into _quads and the renderer gets the address of _command; both are
  // members, so they outlive this call.
  _command.init(
      _globalZOrder, tex->getName(),
      GLProgramCache::getInstance()->getGLProgram(GLProgramCache::SHADER_POSITION_TEXTURE_COLOR),
      _blendFunc, _quads.data(), _quads.size(), transform);
  renderer->addCommand(&_command);
}

}  // namespace engine
