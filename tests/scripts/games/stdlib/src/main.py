# Standard modules come from the pack's lib/ tree, packages from the pack.
import sys, ui
HERE = __file__.rsplit('/', 2)[0]
def Start():
    import json
    with open(HERE + '/result.txt', 'w') as f:
        f.write('%s %s %s\n' % (ui.Panel().describe(), json.__file__[len(HERE):], ui.__file__[len(HERE):]))
def Loop(t):
    return 1
