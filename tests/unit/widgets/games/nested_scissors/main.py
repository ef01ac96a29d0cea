# Two nested scissor nodes over a background, drawn for the screenshot of a
# run; tests/unit/widgets draws the same scene natively and expects the
# same picture (golden/nested_scissors.png).
from EObject import CDirector, CScene, CLayerColor, CScissorNode

state = {}


def Start():
    director = CDirector.GetInstance()
    director.GetOpenGLView().SetDesignResolutionSize(64, 64, 0)
    scene = CScene()
    back = CLayerColor(20, 40, 60, 255, 64, 64)
    outer = CScissorNode(40, 40)
    outer.SetPos(4, 4)
    red = CLayerColor(255, 0, 0, 255, 64, 64)
    inner = CScissorNode(30, 30)
    inner.SetPos(20, 20)
    green = CLayerColor(0, 255, 0, 255, 64, 64)
    corner = CLayerColor(255, 255, 0, 255, 8, 8)
    corner.SetPos(52, 52)
    for node in (back, outer, red, inner, green, corner):
        node.Entrust()
    scene.AddChild(back)
    scene.AddChild(outer)
    outer.AddChild(red)
    outer.AddChild(inner)
    inner.AddChild(green)
    scene.AddChild(corner)
    director.RunWithScene(scene)
    state['scene'] = scene


def Loop(t):
    return 0
