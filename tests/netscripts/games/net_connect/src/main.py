# Connecting as a game does: a subclass of CNetClient with a bound-method
# callback, to IPv4, IPv6 and a name; a refused port (a failure, told to the
# callback and to OnConnectFail every frame); a server that never answers
# (the time-out); a plain-function callback; None as the callback; an
# address that cannot be converted; Destroy while a connect is watched.
import time
import ENet
import ETestPeer
from ETestPeer import out, play, wait


class Client(ENet.CNetClient):
    def __init__(self):
        super().__init__()
        self.outcomes = []
        self.fails = 0

    def OnConnectFail(self):
        self.fails += 1

    def Done(self, ok, message):
        self.outcomes.append((ok, message))


def connect(host, port, timeout=5):
    c = Client()
    c.Connect(host, port, timeout, c.Done)
    yield from wait(lambda: c.outcomes, c)
    return c


def steps():
    port = ETestPeer.Port()
    c = yield from connect('127.0.0.1', port)
    out('ipv4: %r' % c.outcomes)
    c.Destroy()
    if ETestPeer.HasIPv6():
        c = yield from connect('::1', port)
        out('ipv6: %r' % c.outcomes)
        c.Destroy()
    else:
        out('ipv6: no IPv6 loopback here')
    c = yield from connect('localhost', port)
    out('name: %r' % c.outcomes)
    c.Destroy()

    c = yield from connect('127.0.0.1', ETestPeer.RefusingPort())
    for _ in range(3):
        c.ProcessServerPacket()
        yield
    out('refused: %r fails told %s' % (c.outcomes, c.fails >= 3))
    c.Disconnect()
    before = c.fails
    c.ProcessServerPacket()
    out('after disconnect: %d more' % (c.fails - before))
    c.Destroy()

    start = time.monotonic()
    c = yield from connect('127.0.0.1', ETestPeer.SilentPort(), 1)
    waited = time.monotonic() - start
    out('silent: %r after a second %s' % (c.outcomes, 1.0 <= waited < 3.0))
    c.Destroy()

    got = []
    def plain(ok, message):
        got.append((ok, message))
    c = ENet.CNetClient()
    c.Connect('127.0.0.1', port, 0, plain)
    yield from wait(lambda: got, c)
    out('plain function: %r' % got)
    c.LuaSendMsg(0, 0, 0, 0, 5, [4], [1])
    for _ in range(20):
        c.ProcessServerPacket()
        yield
    out('a client without handlers drops its packets')
    c.Destroy()

    # A handler defined after the object was made is never called.
    class Late(ENet.CNetClient):
        pass
    heard = []
    got = []
    c = Late()
    c.OnServerProtocol = heard.append
    c.Connect('127.0.0.1', port, 0, plain)
    yield from wait(lambda: got, c)
    c.LuaSendMsg(0, 0, 0, 0, 5, [4], [1])
    for _ in range(20):
        c.ProcessServerPacket()
        yield
    out('a handler defined later: %r' % heard)
    c.Destroy()

    c = Client()
    c.Connect('127.0.0.1', port, 0, None)
    for _ in range(5):
        c.ProcessServerPacket()
        yield
    out('no callback: connections %d' % ETestPeer.Stats()[0])
    c.Destroy()

    c = yield from connect('1.2.3', port)
    out('bad address: %r' % c.outcomes)
    c.Destroy()

    # Destroyed while its connect is watched: the callback never comes.
    c = Client()
    c.Connect('127.0.0.1', ETestPeer.SilentPort(), 0, c.Done)
    c.ProcessServerPacket()
    c.Destroy()
    for _ in range(30):
        yield
    out('destroyed while connecting: %r' % c.outcomes)


play(globals(), steps)
