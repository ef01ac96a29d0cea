# main.Loop gets the accumulated time; returning 1 quits after PurgeEngineVariable.
HERE = __file__.rsplit('/', 2)[0]
times = []

def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')

def Start():
    out('start')

def Loop(t):
    times.append(t)
    if len(times) == 5:
        out('times ' + ' '.join('%.3f' % x for x in times))
        return 1
    return None if len(times) % 2 else 0

def PurgeEngineVariable():
    out('purge after %d loops' % len(times))
