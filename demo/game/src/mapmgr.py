# The demo's map script module: the map calls these. A tap on the map walks
# the hero there along the map's route (round the wall, through its gap).
import EDebug
import EMap

HERO_SPEED = 2.25  # 360 pixels a second (1 is 160)


def current():
    return EMap.CMapSceneManager.GetInstance().GetCurrentMap()


def WalkHeroTo(hero, sx, sy):
    """The hero walks to the map point under the screen point (sx, sy)."""
    m = current()
    if m is None:
        return None
    mx, my = m.GetPos()
    to = m.WalkTo(hero, sx - mx, sy - my, HERO_SPEED, None, 0, 0)
    if to is not None:
        EDebug.Print('demo: hero walks to %d %d by the cells %s' % (to + (m.GetHeroRoute(),)))
    return to


def OnMapLoading(m, progress):
    if progress < 0:
        EDebug.Print('demo: the map tiles did not load')


def MapTouchBegan(touch, event):
    import main
    x, y = touch.GetLocation()
    WalkHeroTo(main.state['hero'], x, y)


def MapTouchMoved(touch, event):
    pass


def MapTouchEnded(touch, event):
    pass


def MapTouchCancelled(touch, event):
    pass


def HeroUpdatePos(gx, gy):
    pass


def HeroWalkInJump(x, y, jump):
    pass


def HeroWalkTo(x, y, moves):
    pass


def MapUpdatePos(x, y):
    pass
