# The net_traffic game.
