# The map script module: the map imports it itself and calls these.
calls = []
stop_on_jump = [None]


def OnMapLoading(m, progress):
    calls.append(('OnMapLoading', type(m).__name__, progress))


def MapTouchBegan(touch, event):
    calls.append(('MapTouchBegan', type(touch).__name__, type(event).__name__))


def MapTouchMoved(touch, event):
    calls.append(('MapTouchMoved',))


def MapTouchEnded(touch, event):
    calls.append(('MapTouchEnded',))


def MapTouchCancelled(touch, event):
    calls.append(('MapTouchCancelled',))


def MapUpdatePos(x, y):
    calls.append(('MapUpdatePos', x, y))


def HeroUpdatePos(gx, gy):
    calls.append(('HeroUpdatePos', gx, gy))


def HeroWalkInJump(x, y, jump):
    calls.append(('HeroWalkInJump', x, y, jump))
    m, hero = stop_on_jump[0] or (None, None)
    if m is not None:
        m.StopWalk(hero)


def HeroWalkTo(x, y, moves):
    calls.append(('HeroWalkTo', x, y, list(moves)))
