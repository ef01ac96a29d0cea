# Actions and colour effects as a game uses them: a move, an eased move and
# callbacks in one sequence, a repeat of a delay and a call, a progress bar
# filled by an action, a node grid waved by one; a red picture drawn through
# the shader sprite's effects into a render texture and read back.
from EObject import (CDirector, CScene, CLayer, CNode, CRenderTexture, CDrawNode, CTextureCache,
                     CShaderSprite, CProgressTimer, CNodeGrid, CSprite, CSequence, CRepeat,
                     CDelayTime, CCallFunc, CMoveBy, CEaseSineInOut, CProgressFromTo, CWaves3D)

HERE = __file__.rsplit('/', 2)[0]
state = {'frames': 0, 'marks': [], 'ticks': 0}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


def Mark(name):
    state['marks'].append('%s %d %d' % ((name,) + state['walker'].GetPos()))


def Tick():
    state['ticks'] += 1


def picture(name, draw):
    """Draws into a 4 x 4 render texture, saves it, and loads it back."""
    rt = CRenderTexture(4, 4)
    rt.BeginWithClear(0, 0, 0, 0)
    draw()
    rt.End()
    rt.SaveToFile(HERE + '/' + name, 1)
    return CTextureCache.GetInstance().AddImage(HERE + '/' + name)


def Start():
    director = CDirector.GetInstance()
    scene = CScene()
    director.RunWithScene(scene)
    layer = CLayer()
    layer.Entrust()
    scene.AddChild(layer)

    pen = CDrawNode()
    pen.DrawPolygon([(0, 0), (4, 0), (4, 4), (0, 4)], 255, 0, 0, 255, 0, 0, 0, 0, 0)
    picture('red.png', pen.Visit)
    sprite = CShaderSprite.CreateWithFile(HERE + '/red.png')
    sprite.SetPos(2, 2)
    effects = [('grey', lambda: sprite.SetGrey(1)),
               ('hsl', lambda: sprite.SetHSL(1, hue=120)),
               ('light', lambda: sprite.SetLight(4)),
               ('blur', lambda: sprite.SetBlur(1, blurRadius=2))]
    for name, effect in effects:
        effect()
        shot = picture(name + '.png', sprite.Visit)
        out('%s %s' % (name, shot.GetPixel(1, 1)))

    walker = CNode()
    walker.Entrust()
    layer.AddChild(walker)
    walker.RunAction(CSequence([CMoveBy(0.5, 100, 0), CCallFunc(Mark, 'moved'),
                                CEaseSineInOut(CMoveBy(0.5, 0, 50)), CCallFunc(Mark, 'eased')]))
    walker.RunAction(CRepeat(CSequence([CDelayTime(0.1), CCallFunc(Tick)]), 3))

    bar = CProgressTimer()
    bar.InitWithFile(HERE + '/red.png')
    bar.SetType(1)
    bar.Entrust()
    layer.AddChild(bar)
    bar.RunAction(CProgressFromTo(0.5, 0, 100))

    grid = CNodeGrid()
    grid.Entrust()
    layer.AddChild(grid)
    grid.AddChild(CSprite.CreateWithFile(HERE + '/red.png'))
    grid.RunAction(CWaves3D(0.5, 4, 4, 2, 5))
    # The scene stays the script's: dropping it would stop everything in it.
    state.update(scene=scene, walker=walker, bar=bar, grid=grid)


def Loop(t):
    state['frames'] += 1
    if state['frames'] < 80:
        return 0
    for mark in state['marks']:
        out(mark)
    out('ticks %d' % state['ticks'])
    out('progress %.1f' % state['bar'].GetPercentage())
    out('grid %d' % state['grid'].GetActionsCount())
    return 1


def PurgeEngineVariable():
    state.clear()
