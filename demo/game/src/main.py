# The demo game: a gradient sky, a row of bouncing blocks driven by timers,
# a hero block that walks to wherever the player touches, a row of sprites
# from a sprite sheet and a title in Chinese and English.
import EDebug
from EObject import (CDirector, CScene, CLayer, CLayerColor, CLayerGradient, CNode, CSprite,
                     CSpriteFrameCache, CLabelTTF)

TITLE = u'\u4f60\u597d\uff0c\u4e16\u754c  Hello, world'

state = {}


class Block(CLayerColor):
    """A coloured square bobbing up and down on its own timer."""

    def __init__(self, r, g, b, x, y, phase):
        CLayerColor.__init__(self, r, g, b, 255, 48, 48)
        self.base = y
        self.t = phase
        self.SetPos(x, y)

    def Bob(self, node, dt):
        self.t += dt
        x, _ = self.GetPos()
        offset = 40 * abs(((self.t * 1.5) % 2.0) - 1.0)
        self.SetPos(x, self.base + offset)


class Ground(CLayer):
    """Takes the touches: the hero walks to the touched point."""

    def OnTouchBegan(self, touch, event):
        state['target'] = touch.GetLocation()
        return True

    def OnTouchMoved(self, touch, event):
        state['target'] = touch.GetLocation()


class Hero(CLayerColor):
    def __init__(self):
        CLayerColor.__init__(self, 250, 220, 60, 255, 64, 64)
        self.SetPos(520, 120)

    def Walk(self, node, dt):
        target = state.get('target')
        if not target:
            return
        x, y = self.GetPos()
        tx, ty = target[0] - 32, target[1] - 32
        dx, dy = tx - x, ty - y
        dist = (dx * dx + dy * dy) ** 0.5
        step = 360 * dt
        if dist <= step:
            self.SetPos(tx, ty)
            state['target'] = None
        else:
            self.SetPos(x + dx / dist * step, y + dy / dist * step)


def Start():
    director = CDirector.GetInstance()
    w, h = director.GetWinSize()
    scene = CScene()
    sky = CLayerGradient(40, 60, 140, 255, 200, 120, 80, 255)
    ground = Ground()
    ground.SetTouchEnabled(1)
    ground.SetTouchMode(1)
    scene.AddChild(sky, 0)
    scene.AddChild(ground, 1)
    blocks = []
    colours = [(230, 80, 80), (80, 200, 120), (90, 140, 240), (240, 160, 60), (200, 90, 220)]
    for i, (r, g, b) in enumerate(colours):
        block = Block(r, g, b, 120 + i * (w - 240) / 4 - 24, h * 0.55, i * 0.4)
        ground.AddChild(block)
        block.CreateTimer(block.Bob, 0)
        blocks.append(block)
    hero = Hero()
    ground.AddChild(hero, 5)
    hero.CreateTimer(hero.Walk, 0)
    # Sprites from the sheet (when the game's pictures are there), turning.
    sprites = []
    CSpriteFrameCache.GetInstance().AddSpriteFramesWithFile('assets/sheet.plist')
    for i in range(6):
        sprite = CSprite.CreateWithSpriteFrameName(('star.png', 'gem.png')[i % 2])
        if sprite is None:
            break
        sprite.SetPos(w * 0.5 + (i - 2.5) * 72, h * 0.8)
        sprite.SetScale(1.5, 1.5)
        ground.AddChild(sprite, 2)
        sprites.append(sprite)
    title = CLabelTTF(TITLE, '', 36)
    title.SetPos(w * 0.5, h - 40)
    title.SetColor(255, 250, 235)
    title.EnableShadow(2, -2, 0, 0, 0, 200)
    ground.AddChild(title, 3)
    # The scene holds these; the script keeps its own references too.
    state.update(scene=scene, sky=sky, ground=ground, blocks=blocks, hero=hero, sprites=sprites,
                 title=title, target=(w * 0.3, h * 0.3))
    director.RunWithScene(scene)
    EDebug.Print('demo: scene of %d x %d started' % (w, h))


def Loop(t):
    return 0


def PurgeEngineVariable():
    state.clear()
    EDebug.Print('demo: bye')
