import EDebug, EObject
EDebug.Print('init imported')
