import EDebug

HERE = __file__.rsplit('/', 2)[0]
EDebug.SetStdErr(HERE + '/error.txt')
