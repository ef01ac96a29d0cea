# Three script mistakes that used to take the host down (a stack overflow
# each): a running scene added under its own grandchild, two layers that
# follow each other, and a chain of nested nodes deeper than the native
# stack allows walking recursively. The host refuses the first, cuts the
# second and walks the third without recursion; the game runs on.
import resource

import ETestHost
from EObject import CDirector, CScene, CLayer, CNode

HERE = __file__.rsplit('/', 2)[0]
DEPTH = 50000
state = {}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


def Start():
    scene = CScene()
    CDirector.GetInstance().RunWithScene(scene)
    state['scene'] = scene

    layer, inner = CLayer(), CNode()
    layer.Entrust()
    inner.Entrust()
    scene.AddChild(layer)
    layer.AddChild(inner)
    inner.AddChild(scene)
    out('ancestor refused %s' % (scene.GetParent() is None and inner.GetChildrenCount() == 0))

    a, b = CLayer(), CLayer()
    a.SetAttachNode1(b, 5, 0)
    b.SetAttachNode1(a, 5, 0)
    a.SetPos(10, 10)
    out('a %g %g, b %g %g' % (a.GetPos() + b.GetPos()))
    b.SetPos(0, 0)
    out('a %g %g, b %g %g' % (a.GetPos() + b.GetPos()))
    a.SetPos(5, 0)  # where it is already: its follower is not placed again
    out('a %g %g, b %g %g' % (a.GetPos() + b.GetPos()))
    state['followers'] = (a, b)

    # A phone runs the game on a render thread with about a megabyte of stack.
    soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
    resource.setrlimit(resource.RLIMIT_STACK, (1 << 20, hard))
    root = CNode()
    root.SetVisible(False)  # drawing stays recursive; a chain this deep is never drawn
    tip = root
    for i in range(DEPTH):
        node = CNode()
        node.Entrust()
        tip.AddChild(node)
        tip = node
    state['root'] = root
    out('chain of %d built' % DEPTH)


def Loop(t):
    frame = ETestHost.Frame()
    scene = state['scene']
    if frame == 1:
        scene.AddChild(state['root'])  # enters the whole chain
    elif frame == 2:
        scene.RemoveChild(state['root'], True)  # leaves and cleans it up
        scene.AddChild(state['root'])
    elif frame == 3:
        del state['root']  # the wrapper goes: the chain is torn out and deleted
    elif frame == 5:
        out('chain gone, scene has %d children' % scene.GetChildrenCount())
        return 1
    return 0


def PurgeEngineVariable():
    pass
