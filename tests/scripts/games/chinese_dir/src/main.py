def Start():
    pass


def Loop(t):
    return 1


def PurgeEngineVariable():
    pass
