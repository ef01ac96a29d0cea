# Walks a hero over a tile map the game writes for itself.
import struct
import sys
import zlib

import EMap
from EObject import CDirector, CScene, CSprite2D

HERE = __file__.rsplit('/', 2)[0]
MAP = HERE + '/Assets/map/'
TILES = MAP + 'tiles/'
TILE = 256
N = 6  # tiles per side
SIZE = TILE * N
UNIT = 20
state = {'frame': 0, 'phase': 'load'}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


def png(path, w, h, rgb):
    row = b'\0' + bytes(rgb) * w
    raw = row * h
    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
    data = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)


def grid(path, w, h, cells):
    with open(path, 'wb') as f:
        f.write(struct.pack('<HH', w, h) + bytes(cells))


def write_map():
    import os
    os.makedirs(TILES, exist_ok=True)
    lines = ['%d %d' % (SIZE, SIZE)]
    for r in range(N):
        for c in range(N):
            name = 'fiel%02d%02d.png' % (r, c)
            lines.append('%d %d 0 %s' % (TILE // 2 + c * TILE, SIZE - TILE // 2 - r * TILE, name))
            png(TILES + name, TILE, TILE, ((r * 40) % 256, (c * 40) % 256, 128))
    with open(MAP + 'field.map', 'w') as f:
        f.write('\n'.join(lines) + '\n')
    cells = SIZE // UNIT
    blocks = [0] * (cells * cells)
    for y in range(10, 30):  # a wall the walk goes around
        blocks[40 + y * cells] = 1
    grid(MAP + 'field.mbk', cells, cells, blocks)
    masks = [0] * (cells * cells)
    for x in range(20, 24):
        masks[x + 5 * cells] = 1
    grid(MAP + 'field.mmk', cells, cells, masks)
    with open(MAP + 'field.mjp', 'w') as f:
        f.write('1\n9 60 20\n')


class Role(CSprite2D):
    """A character: the game's own sprite class, a role on the map."""

    def __init__(self):
        CSprite2D.__init__(self)
        self.facings = []
        self.opacity = []
        self.ends = []

    def SetOrientation(self, d):
        self.facings.append(d)

    def SetOpacity(self, o):
        self.opacity.append(o)

    def WalkEnd(self, stopped):
        self.ends.append(stopped)


def tiles(m):
    """The positions of the tile sprites the terrain shows."""
    for child in m.GetChildren():
        if child.GetZ() == -8:
            return sorted(t.GetPos() for t in child.GetChildren())
    return []


def mapmgr():
    return sys.modules.get('mapmgr')


def heard(name):
    mod = mapmgr()
    return [c for c in mod.calls if c[0] == name] if mod else []


def Start():
    write_map()
    director = CDirector.GetInstance()
    scene = CScene()
    director.RunWithScene(scene)
    mgr = EMap.CMapSceneManager.GetInstance()
    mgr.SetMapResPath(MAP, TILES)
    hero = Role()
    hero.SetPos(150, 1300)
    ok = mgr.EnterScene(scene, 'field', hero)
    out('entered %d' % ok)
    state.update(scene=scene, mgr=mgr, hero=hero, follower=Role())


def Loop(t):
    state['frame'] += 1
    s = state
    mgr, hero, scene = s['mgr'], s['hero'], s['scene']
    phase = s['phase']
    if phase == 'load':
        done = [c for c in heard('OnMapLoading') if c[2] >= 1.0]
        if done:
            progress = [c[2] for c in heard('OnMapLoading')]
            rising = all(a <= b for a, b in zip(progress, progress[1:]))
            out('loading %.1f last, %s' % (progress[-1], 'rising' if rising else 'not rising'))
            m = mgr.GetCurrentMap()
            out('map wrapper kept' if m is mgr.GetCurrentMap() and type(m).__name__ == 'CMyMap'
                and heard('OnMapLoading')[0][1] == 'CMyMap' else 'map wrapper lost')
            out('size %d %d' % m.GetMapSize())
            s['tiles0'] = tiles(m)
            out('tiles in view' if s['tiles0'] else 'no tiles')
            s['map'] = m
            f = s['follower']
            f.SetPos(100, 1250)
            m.AddChild(f, 5)
            m.AddChild(hero, 5)
            r = m.WalkTo(hero, 1100, 1300, 3, None, 0, 1)
            out('walk started' if r else 'walk refused')
            s['walk'] = s['frame']
            s['phase'] = 'walk'
        elif s['frame'] > 200:
            out('loading never ended')
            return 1
    elif phase == 'walk':
        m, f = s['map'], s['follower']
        if s['frame'] == s['walk'] + 5:
            m.WalkTo(f, 1100, 1300, 3, hero, 0, 1, 1)
        if s['frame'] > s['walk'] + 10 and not m.IsWalking(hero) and not m.IsWalking(f):
            hx, hy = hero.GetPos()
            fx, fy = f.GetPos()
            d = ((hx - fx) ** 2 + (hy - fy) ** 2) ** 0.5
            out('follower behind' if 20 < d < 150 and fx < hx else 'follower at %d %d' % (fx, fy))
            out('facings heard' if hero.facings and all(0 <= x < 32 for x in hero.facings)
                else 'no facings')
            out('hero cells heard' if len(heard('HeroUpdatePos')) > 10 else 'no cells')
            tracks = heard('HeroWalkTo')
            out('track heard' if tracks and all(len(c[3]) % 2 == 0 for c in tracks) else 'no track')
            # Now across the jump cell (60, 20): the map script stops the hero there.
            mapmgr().stop_on_jump[0] = (m, hero)
            hero.ends[:] = []
            m.GoTo(1000, 410)
            m.WalkTo(hero, 1500, 410, 3, None, 0, 1)
            s['phase'] = 'jump'
            s['jump'] = s['frame']
    elif phase == 'jump':
        m = s['map']
        if not m.IsWalking(hero) or s['frame'] > s['jump'] + 100:
            hx, hy = hero.GetPos()
            jumps = heard('HeroWalkInJump')
            out('jump stopped the hero' if jumps and jumps[0][1:] == (60, 20, 9) and
                abs(hx - 1210) < 20 else 'jump missed %r at %d' % (jumps[:1], hx))
            out('walk end heard' if hero.ends == [] else 'walk end %r' % hero.ends)
            # Far away: the tiles around the old view go, new ones come.
            m.GoTo(1400, 1400)
            s['phase'] = 'stream'
            s['stream'] = s['frame']
    elif phase == 'stream':
        m = s['map']
        if s['frame'] == s['stream'] + 20:
            now = tiles(m)
            out('tiles streamed' if now and now != s['tiles0'] and
                (TILE // 2, SIZE - TILE // 2) not in now else 'tiles %r' % now)
            hero.SetIsFlying(1)
            m.WalkTo(hero, 1000, 1000, 3, None, 0, 1)
        if s['frame'] == s['stream'] + 60:
            out('flying moves heard' if heard('MapUpdatePos') else 'no flying moves')
            hero.SetIsFlying(0)
            left = mgr.LeaveScene()
            out('left %d %d %r' % (left, mgr.LeaveScene(), mgr.GetCurrentMap()))
            out('entered by pos %d' % mgr.EnterSceneByPos(scene, 'field', 500, 500))
            out('bad args %d' % mgr.EnterSceneByPos(scene, 5, 1, 1))
            out('missing %d' % mgr.EnterSceneByPos(scene, 'nope', 1, 1))
            out('done')
            return 1
    return 0


def PurgeEngineVariable():
    EMap.CMapSceneManager.Destroy()
    state.clear()
