# The game directory's name holds quotes.
import sys
HERE = __file__.rsplit('/', 2)[0]
def Start():
    with open(HERE + '/result.txt', 'w') as f:
        f.write('entries %s\n' % (sys.path == [HERE + '/Script.pkg', HERE + '/Script.pkg/lib']))
def Loop(t):
    return 1
