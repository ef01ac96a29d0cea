# The demo game: a gradient sky, a row of blocks bobbing on eased actions, an
# animated hero in its palette colours that walks to wherever the player
# touches, a row of sprites from a sprite sheet with colour effects (grey,
# light, hue and blur), and a title in Chinese and English that fades in.
import EDebug
from EObject import (CDirector, CScene, CLayer, CLayerColor, CLayerGradient, CNode, CShaderSprite,
                     CSprite2D, CSpriteFrameCache, CLabelTTF, CSequence, CRepeatForever,
                     CDelayTime, CCallFunc, CMoveBy, CMoveTo, CScaleTo, CRotateBy, CFadeIn,
                     CEaseSineInOut, CEaseSineOut, CEaseElasticOut)

TITLE = u'\u4f60\u597d\uff0c\u4e16\u754c  Hello, world'

state = {}


class Block(CLayerColor):
    """A coloured square bobbing up and down, after a pause of its own."""

    def __init__(self, r, g, b, x, y, phase):
        CLayerColor.__init__(self, r, g, b, 255, 48, 48)
        self.SetPos(x, y)
        self.RunAction(CSequence([CDelayTime(phase), CCallFunc(self.Bob)]))

    def Bob(self):
        up = CEaseSineInOut(CMoveBy(0.67, 0, 40))
        self.RunAction(CRepeatForever(CSequence([up, up.Reverse()])))


class Ground(CLayer):
    """Takes the touches: the hero walks to the touched point."""

    def OnTouchBegan(self, touch, event):
        state['hero'].WalkTo(*touch.GetLocation())
        return True

    def OnTouchMoved(self, touch, event):
        state['hero'].WalkTo(*touch.GetLocation())


class Hero(CSprite2D):
    """The player's character: stands, or walks to a point facing its way, in
    the colours of its palette variant (tunic, hair)."""

    SPEED = 360.0
    CONFIG = 'assets/hero.xml'
    PALETTE = 'assets/hero.pal'

    def __init__(self, variant=(2, 2)):
        CSprite2D.__init__(self)
        self.steps = 0
        self.InitWithAnimConfig(self.CONFIG)
        self.SetPalette(variant, self.PALETTE, 'hero')
        self.SetKeyFrameCallback(self.OnStep)
        self.Stand()
        self.SetPos(552, 152)

    def WalkTo(self, x, y):
        """Straight there at the hero's speed, slowing down at the end."""
        px, py = self.GetPos()
        dist = ((x - px) ** 2 + (y - py) ** 2) ** 0.5
        self.StopAllActions()
        self.PlayAnimation('walk_left' if x < px else 'walk_right', 0, 0, None)
        self.RunAction(CSequence([CEaseSineOut(CMoveTo(dist / self.SPEED, x, y)),
                                  CCallFunc(self.Stand)]))

    def Stand(self):
        self.PlayAnimation('idle', 0, 0, None)

    def OnStep(self, tag):
        self.steps += 1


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
        blocks.append(block)
    hero = Hero()
    ground.AddChild(hero, 5)
    # Sprites from the sheet (when the game's pictures are there), each with
    # its colour effect; the plain gem in second place pops in.
    sprites = []
    frames = CSpriteFrameCache.GetInstance()
    frames.AddSpriteFramesWithFile('assets/sheet.plist')
    effects = [lambda s: s.SetGrey(1), None, lambda s: s.SetLight(13),
               lambda s: s.SetHSL(1, hue=120), lambda s: s.SetBlur(1, blurRadius=3),
               lambda s: s.SetHSL(1, hue=-90, saturation=40, bright=10)]
    for i, effect in enumerate(effects):
        frame = frames.GetSpriteFrameByName(('star.png', 'gem.png')[i % 2])
        if frame is None:
            break
        sprite = CShaderSprite.CreateWithSpriteFrame(frame)
        sprite.SetPos(w * 0.5 + (i - 2.5) * 72, h * 0.8)
        if effect:
            effect(sprite)
            sprite.RunAction(CRepeatForever(CRotateBy(3.0 + i * 0.5, 360)))
            sprite.SetScale(1.5, 1.5)
        else:
            sprite.SetScale(0.5, 0.5)
            sprite.RunAction(CEaseElasticOut(CScaleTo(0.8, 1.5, 1.5)))
        ground.AddChild(sprite, 2)
        sprites.append(sprite)
    title = CLabelTTF(TITLE, '', 36)
    title.SetPos(w * 0.5, h - 40)
    title.SetColor(255, 250, 235)
    title.EnableShadow(2, -2, 0, 0, 0, 200)
    title.SetOpacity(0)
    title.RunAction(CFadeIn(1.0))
    ground.AddChild(title, 3)
    # The scene holds these; the script keeps its own references too.
    state.update(scene=scene, sky=sky, ground=ground, blocks=blocks, hero=hero, sprites=sprites,
                 title=title)
    director.RunWithScene(scene)
    hero.WalkTo(w * 0.3, h * 0.3)
    EDebug.Print('demo: scene of %d x %d started' % (w, h))


def Loop(t):
    return 0


def PurgeEngineVariable():
    state.clear()
    EDebug.Print('demo: bye')
