# Hears the host's events under `rpgcore run`: background and foreground,
# keys, scroll, an opening URL, and a restart the host starts.
import sys
from EObject import CDirector, CScene, CLayer
HERE = __file__.rsplit('/', 2)[0]
state = {'frames': 0}

def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')

class Listener:
    def OnKeyPressed(self, code):
        out('key %d at frame %d' % (code, state['frames']))
    def OnMouseScroll(self, x, y):
        out('scroll %.1f %.1f' % (x, y))
    def back(self):
        out('background at frame %d' % state['frames'])
    def fore(self):
        out('foreground at frame %d' % state['frames'])

listener = Listener()


class Pad(CLayer):
    """Hears the scripted fingers: each phase, its finger and where."""
    def say(self, phase, touch):
        x, y = touch.GetLocation()
        out('%s %d at %d %d' % (phase, touch.Index(), round(x), round(y)))
    def OnTouchBegan(self, touch, event):
        self.say('began', touch)
        return True
    def OnTouchMoved(self, touch, event):
        self.say('moved', touch)
    def OnTouchEnded(self, touch, event):
        self.say('ended', touch)
    def OnTouchCancelled(self, touch, event):
        self.say('cancelled', touch)

def opened(url, source):
    out('url %s from %s' % (url, source))
    return 1

def Start():
    n = getattr(sys, 'he_starts', 0) + 1
    sys.he_starts = n
    out('start %d' % n)
    d = CDirector.GetInstance()
    d.SetAppEnterBackTarget(listener.back)
    d.SetAppEnterForeTarget(listener.fore)
    d.SetKeyPressedTarget(listener)
    d.SetMouseScrollTarget(listener)
    d.SetOpenUrlCallbackTarget(opened)
    if n == 1:
        scene = CScene()
        pad = Pad()
        pad.SetTouchMode(1)
        pad.SetTouchEnabled(1)
        scene.AddChild(pad)
        state['scene'] = scene
        state['pad'] = pad
        d.RunWithScene(scene)

def Loop(t):
    state['frames'] += 1
    if sys.he_starts == 2 and state['frames'] == 2:
        return 1
    return 0

def PurgeEngineVariable():
    out('purged')
