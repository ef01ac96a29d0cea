# The demo game: a tile map with a wall, a fence, a pond and bushes, on
# which an animated hero in its palette colours walks to wherever the player
# taps, going round what blocks the way (the map script module "mapmgr"
# hears the taps); over it a row of blocks bobbing on eased actions, a row
# of sprites from a sprite sheet with colour effects (grey, light, hue and
# blur), and a title in Chinese and English that fades in.
import EDebug
import EMap
import mapmgr
from EObject import (CDirector, CScene, CLayer, CLayerColor, CShaderSprite, CSprite2D,
                     CSpriteFrameCache, CLabelTTF, CSequence, CRepeatForever, CDelayTime,
                     CCallFunc, CMoveBy, CScaleTo, CRotateBy, CFadeIn, CEaseSineInOut,
                     CEaseElasticOut)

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


class Hero(CSprite2D):
    """The player's character, a role on the map: stands, or walks the map's
    route facing its way, in the colours of its palette variant (tunic,
    hair). The map tells it its facing and the end of each walk."""

    CONFIG = 'assets/hero.xml'
    PALETTE = 'assets/hero.pal'

    def __init__(self, variant=(2, 2)):
        CSprite2D.__init__(self)
        self.steps = 0
        self.walking = None
        self.InitWithAnimConfig(self.CONFIG)
        self.SetPalette(variant, self.PALETTE, 'hero')
        self.SetKeyFrameCallback(self.OnStep)
        self.Stand()

    def SetOrientation(self, facing):
        # Facings 5 to 20 lead left, the others right (or straight up or down).
        walk = 'walk_left' if 5 <= facing <= 20 else 'walk_right'
        if walk != self.walking:
            self.walking = walk
            self.PlayAnimation(walk, 0, 0, None)

    def WalkEnd(self, stopped):
        self.Stand()
        m = mapmgr.current()
        if m is not None:
            x, y = self.GetPos()
            mx, my = m.GetPos()
            EDebug.Print('demo: hero stands at %d %d (on the screen %d %d)' %
                         (x, y, x + mx, y + my))

    def Stand(self):
        self.walking = None
        self.PlayAnimation('idle', 0, 0, None)

    def OnStep(self, tag):
        self.steps += 1


def Start():
    director = CDirector.GetInstance()
    w, h = director.GetWinSize()
    scene = CScene()
    # The map: its scene joins ours beneath everything else, and takes the taps.
    mgr = EMap.CMapSceneManager.GetInstance()
    mgr.SetMapResPath('assets/map/', 'assets/map/tiles/')
    hero = Hero()
    hero.SetPos(450, 300)
    if not mgr.EnterScene(scene, 'field', hero):
        EDebug.Print('demo: the map did not load')
    field = mgr.GetCurrentMap()
    if field is not None:
        field.AddChild(hero, 5)
    ground = CLayer()
    scene.AddChild(ground, 1)
    blocks = []
    colours = [(230, 80, 80), (80, 200, 120), (90, 140, 240), (240, 160, 60), (200, 90, 220)]
    for i, (r, g, b) in enumerate(colours):
        block = Block(r, g, b, 120 + i * (w - 240) / 4 - 24, h * 0.55, i * 0.4)
        ground.AddChild(block)
        blocks.append(block)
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
    state.update(scene=scene, mgr=mgr, field=field, ground=ground, blocks=blocks, hero=hero,
                 sprites=sprites, title=title)
    director.RunWithScene(scene)
    # The first walk, as a tap on the far side of the wall makes it.
    mapmgr.WalkHeroTo(hero, 850 + (field.GetPos()[0] if field else 0), 300)
    EDebug.Print('demo: scene of %d x %d started' % (w, h))


def Loop(t):
    return 0


def PurgeEngineVariable():
    EMap.CMapSceneManager.Destroy()
    state.clear()
    EDebug.Print('demo: bye')
