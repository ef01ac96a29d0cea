open(__file__.rsplit('/', 1)[0] + '/result.txt', 'w').write('loose init ran\n')
