# Restarts 20 times, checking each start, then quits.
import sys, gc
import ETestHost
import helper  # a module of the game: swept and imported afresh each time
HERE = __file__.rsplit('/', 2)[0]
state = {'first': None, 'asked': False}

def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')

def rss_kb():
    with open('/proc/self/statm') as f:
        return int(f.read().split()[1]) * 4

def Start():
    n = getattr(sys, 'rg_starts', 0) + 1
    sys.rg_starts = n
    if not hasattr(sys, 'rg_memory'):
        sys.rg_memory = []
    sys.rg_memory.append((len(gc.get_objects()), rss_kb()))
    asked = getattr(sys, 'rg_asked_frame', None)
    on_next_frame = asked is None or ETestHost.Frame() == asked + 1
    out('start %d next frame %s helper %d' % (n, on_next_frame, helper.count()))

def Loop(t):
    if state['first'] is None:
        state['first'] = t
        out('first t %.3f' % t)
    if sys.rg_starts <= 20 and t > 0.05 and not state['asked']:
        state['asked'] = True
        sys.rg_asked_frame = ETestHost.Frame()
        ETestHost.RestartGame()
    if sys.rg_starts > 20 and t > 0.03:
        objects = [m[0] for m in sys.rg_memory]
        rss = [m[1] for m in sys.rg_memory]
        # ASan keeps freed memory in quarantine: its resident size says nothing there.
        sanitized = bool(__import__('os').environ.get('RPGCORE_SANITIZED'))
        rss_flat = sanitized or rss[-1] - rss[3] < 4096
        out('objects flat %s rss flat %s' % (objects[-1] - objects[3] < 500, rss_flat))
        return 1
    return 0

def PurgeEngineVariable():
    out('purged')
