# A packed game under the desktop host: scripts start, frames reach
# main.Loop with the accumulated time, and returning 1 ends the run.
import json
HERE = __file__.rsplit('/', 2)[0]
seen = []

def Start():
    with open(HERE + '/result.txt', 'w') as f:
        f.write('start %s\n' % json.dumps({'ok': True}))

def Loop(t):
    seen.append(t)
    return 1 if len(seen) == 10 else 0

def PurgeEngineVariable():
    with open(HERE + '/result.txt', 'a') as f:
        f.write('purged after %d frames, t=%.3f\n' % (len(seen), seen[-1]))
