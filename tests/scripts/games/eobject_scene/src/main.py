# Builds a scene, moves a node with a timer, runs a call action, checks the
# tree, then restarts once and does it all again.
import ETestHost
import EObject
from EObject import CDirector, CScene, CLayer, CLayerColor, CNode, CCallFunc

HERE = __file__.rsplit('/', 2)[0]
state = {}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


class Hero(CNode):
    def __init__(self):
        CNode.__init__(self)
        self.steps = 0

    def Step(self, node, dt):
        self.steps += 1
        x, y = self.GetPos()
        self.SetPos(x + 1, y)
        return self.steps == 10


def Called(*args):
    state['called'] = args


def Start():
    runs = 1
    try:
        with open(HERE + '/runs.txt') as f:
            runs = int(f.read()) + 1
    except IOError:
        pass
    with open(HERE + '/runs.txt', 'w') as f:
        f.write(str(runs))
    state.clear()
    state['run'] = runs
    state['frames'] = 0
    out('start %d' % runs)
    director = CDirector.GetInstance()
    scene = CScene()
    back = CLayerColor(20, 40, 60, 255)
    ui = CLayer()
    hero = Hero()
    # The scene keeps these; without Entrust they would leave it when Start returns.
    back.Entrust()
    ui.Entrust()
    scene.AddChild(back, 0)
    scene.AddChild(ui, 1, 7)
    ui.AddChild(hero)
    director.RunWithScene(scene)
    hero.CreateTimer(hero.Step, 0)
    hero.RunAction(CCallFunc(Called, 3, 'x'))
    state['scene'] = scene
    state['hero'] = hero


def Loop(t):
    state['frames'] += 1
    if state['frames'] == 15:
        scene, hero = state['scene'], state['hero']
        d = CDirector.GetInstance()
        ok = (d.GetRunningScene() is scene and scene.GetChildrenCount() == 2
              and scene.GetChildByTag(7).GetChildren()[0] is hero and hero.GetParent().GetTag() == 7)
        out('scene ok' if ok else 'scene wrong')
        out('hero %d %d' % hero.GetPos())
        out('called %s %s' % state.get('called', ('-', '-')))
        if state['run'] == 1:
            ETestHost.RestartGame()
        else:
            return 1
    return 0


def PurgeEngineVariable():
    pass
