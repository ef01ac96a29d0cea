import EDebug
EDebug.Print('only init')
