# The net_connect game.
