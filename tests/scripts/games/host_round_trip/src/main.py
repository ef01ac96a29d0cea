# Reads its device data from the host's settings, restarts itself through
# the host's round trip (the host answers on the next frame), reads them
# again in the new script world, then quits.
import sys
import ETestHost
HERE = __file__.rsplit('/', 2)[0]
state = {'frames': 0}

def out(text):
    with open(HERE + '/result.txt', 'ab') as f:
        f.write((text + '\n').encode('utf-8'))

def device():
    return ' | '.join(ETestHost.Host(n) for n in
                      ('getDeviceModel', 'getCurrentLanguage', 'getVersion', 'getAndroidId',
                       'getUserName', 'getWifiIPAddress'))

def Start():
    n = getattr(sys, 'hr_starts', 0) + 1
    sys.hr_starts = n
    asked = getattr(sys, 'hr_asked', None)
    out('start %d frame %s: %s' % (n, 'after request +1' if asked is not None and
                                  ETestHost.Frame() == asked + 1 else ETestHost.Frame(), device()))

def Loop(t):
    state['frames'] += 1
    if sys.hr_starts == 1 and state['frames'] == 5:
        sys.hr_asked = ETestHost.Frame()
        ETestHost.RestartGame()
        out('asked at t %.3f' % t)
    if sys.hr_starts == 2 and state['frames'] == 3:
        out('second world t %.3f' % t)
        return 1
    return 0

def PurgeEngineVariable():
    out('purged')
