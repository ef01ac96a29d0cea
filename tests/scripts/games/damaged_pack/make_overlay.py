# How overlay/ was made (run once with the interpreter the game runs on,
# python3.11): two compiled elements that `rpgcore pack merge` lays over the
# packed game. victim.o replaces a packed module with other (valid) code, so
# its bytes no longer match the checksum the pack recorded; bogus.o is a new
# element, listed nowhere, whose code loads a constant its table lacks.
import marshal
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'overlay')
victim = compile("RESULT = 'replaced'\n", 'victim.py', 'exec')
body = compile('x = 1', 'bogus.py', 'exec')
# RESUME 0; LOAD_CONST 9 (of 2); STORE_NAME 0; LOAD_CONST 0; RETURN_VALUE
bogus = body.replace(co_code=bytes([151, 0, 100, 9, 90, 0, 100, 0, 83, 0]),
                     co_consts=(None, 1), co_names=('x',), co_stacksize=2)
for name, code in (('victim.o', victim), ('bogus.o', bogus)):
    with open(os.path.join(here, name), 'wb') as f:
        f.write(marshal.dumps(code))
