def Start():
    open(__file__.rsplit('/', 1)[0] + '/result.txt', 'a').write('loose main ran\n')
def Loop(t):
    return 1
