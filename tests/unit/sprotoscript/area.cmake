# The script side of the sproto area: run with `ctest -L sproto` and `-L script`.
set_tests_properties(sprotoscript PROPERTIES LABELS "sproto;script")
