import EDebug
EDebug.Print('map_motion: init')
