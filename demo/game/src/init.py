# Loaded first by the host: the demo has nothing to set up before main.
import EDebug
EDebug.Print('demo: init')
