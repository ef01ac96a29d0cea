# A script that raises is reported (engine log and error file) and the game goes on.
HERE = __file__.rsplit('/', 2)[0]
frames = []

def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')

def helper():
    raise ValueError('loop broke')

def Start():
    out('start')

def Loop(t):
    frames.append(t)
    if len(frames) == 2:
        helper()
    if len(frames) == 4:
        return 'not a number'
    if len(frames) == 6:
        out('still running after %d frames' % len(frames))
        return 1
    return 0

def PurgeEngineVariable():
    out('purged')
    {}['missing']
