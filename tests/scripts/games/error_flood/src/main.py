# A Loop that overflows the recursion limit in every frame: a thousand-frame
# traceback each time, which the host writes once, shortened, and then counts.
import ETestHost


def Recurse(n):
    return Recurse(n + 1)


def Start():
    pass


def Loop(t):
    if ETestHost.Frame() >= 200:
        return 1
    Recurse(0)


def PurgeEngineVariable():
    pass
