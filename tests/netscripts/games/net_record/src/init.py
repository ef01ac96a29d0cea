# The net_record game.
