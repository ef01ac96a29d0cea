# The net_faults game.
