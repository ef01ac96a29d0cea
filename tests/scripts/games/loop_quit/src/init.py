import EDebug
EDebug.Print('init imported')
