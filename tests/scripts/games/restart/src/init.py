# Right after a restart only the snapshot's modules are loaded (and this one),
# and sys.path holds exactly the two pack entries.
import sys
HERE = __file__.rsplit('/', 2)[0]
_snapshot = set(__import__('__main__').g_engineImport._CEngineImporter__prevModules)
_extra = sorted(set(sys.modules) - _snapshot - set(sys.builtin_module_names) - {'init'})
_path_ok = sys.path == [HERE + '/Script.pkg', HERE + '/Script.pkg/lib']
sys.rg_init = getattr(sys, 'rg_init', 0) + 1
with open(HERE + '/result.txt', 'a') as f:
    f.write('init %d extra %s path %s\n' % (sys.rg_init, _extra, _path_ok))
