# The pack this game runs from was damaged after packing (see expect.txt):
# a module whose bytes changed and one with bogus bytecode are refused at
# import, with a log line each; everything else still loads.
HERE = __file__.rsplit('/', 2)[0]


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


for name in ('victim', 'bogus', 'healthy'):
    try:
        module = __import__(name)
        out('%s loaded %s' % (name, getattr(module, 'RESULT', '?')))
    except ImportError as e:
        out('%s refused: %s' % (name, e))
