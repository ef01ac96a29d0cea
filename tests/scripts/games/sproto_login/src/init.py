# The login game.
