# Draws a clipped panel, captures the frame from a script callback and
# writes what the captured texture holds, under the desktop host.
from EObject import CDirector, CScene, CLayerColor, CScissorNode, CScreenShot, CCallFunc

HERE = __file__.rsplit('/', 2)[0]
state = {'frames': 0}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


class Game:
    def OnShot(self, texture, tag):
        out('%s %s %dx%d' % (tag, type(texture).__name__, *texture.GetContentSize()))
        # First row of the texture: the top of the screen.
        for x, y in ((2, 2), (10, 60), (40, 60), (10, 20)):
            out('%d,%d %d %d %d %d' % ((x, y) + texture.GetPixel(x, y)))


game = Game()


def Start():
    director = CDirector.GetInstance()
    director.GetOpenGLView().SetDesignResolutionSize(64, 64, 0)
    scene = CScene()
    back = CLayerColor(0, 0, 255, 255, 64, 64)
    clip = CScissorNode(32, 48)
    red = CLayerColor(255, 0, 0, 255, 64, 64)
    for node in (back, clip, red):
        node.Entrust()
    scene.AddChild(back)
    scene.AddChild(clip)
    clip.AddChild(red)
    director.RunWithScene(scene)
    state['shot'] = CScreenShot()


def Loop(t):
    state['frames'] += 1
    if state['frames'] == 3:
        state['shot'].GetTextureWithCallFunc(CCallFunc(game.OnShot, 'shot'))
    return 1 if state['frames'] == 6 else 0


def PurgeEngineVariable():
    state.clear()
