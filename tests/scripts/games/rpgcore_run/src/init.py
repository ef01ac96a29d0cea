import EDebug
EDebug.Print('init under rpgcore run')
