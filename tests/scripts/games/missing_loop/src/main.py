def Start():
    open(__file__.rsplit('/', 2)[0] + '/result.txt', 'w').write('started\n')
