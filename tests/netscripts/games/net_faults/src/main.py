# A misbehaving server, as a game lives through it: a server that says its
# last words and closes (or resets) mid-frame, an impossible length field, a
# corrupt compressed body, a server that stops reading while the game keeps
# sending, and a server that accepts and never answers.
import time
import ENet
import ETestPeer
from ETestPeer import control, out, play, wait


class Client(ENet.CNetClient):
    def __init__(self):
        super().__init__()
        self.got = []
        self.errors = 0
        self.connected = None

    def OnServerProtocol(self, cmd):
        self.got.append(cmd)

    def OnError(self):
        self.errors += 1

    def Done(self, ok, message):
        self.connected = ok


def connected():
    c = Client()
    c.Connect('127.0.0.1', ETestPeer.Port(), 5, c.Done)
    yield from wait(lambda: c.connected is not None, c)
    return c


def steps():
    for end in ('close', 'reset'):
        c = yield from connected()
        control(c, 'send 1 00; send 2 00; send 3 00; raw 0000001400000500; ' + end)
        yield from wait(lambda: c.errors, c)
        last = c.GetLastErr()
        out('%s mid-frame: got %r, then the error (%s), error again %r' % (
            end, c.got, last in ('Recv disconnect', 'Recv error (104)'), c.GetLastErr()))
        c.Disconnect()
        c.Destroy()

    c = yield from connected()
    control(c, 'send 4 00; frame 99999 0 00; send 5 00')
    yield from wait(lambda: c.errors, c)
    out('bad length: got %r, %s' % (c.got, c.GetLastErr()))
    c.Destroy()

    c = yield from connected()
    control(c, 'frame 11 1 00112233445566778899; sendz 6 0102')
    yield from wait(lambda: c.got, c)
    out('corrupt zlib: got %r, errors %d' % (c.got, c.errors))
    c.Destroy()

    c = yield from connected()
    control(c, 'stopreading')
    # Sends until the pipe has been full for a while: nothing may wait on it.
    slowest = 0.0
    refused = 0
    full_since = time.monotonic()
    give_up = time.monotonic() + 10.0
    while time.monotonic() - full_since < 0.3 and time.monotonic() < give_up:
        for _ in range(20):
            if c.LuaSendMsg(0, 0, 0, 0, 20, ['s'], [b'f' * 1200]) == 0:
                refused += 1
                break
        else:
            full_since = time.monotonic()
        t0 = time.monotonic()
        c.ProcessServerPacket()
        slowest = max(slowest, time.monotonic() - t0)
        yield
    out('flooding a server that reads nothing: refused %s, slowest step under 0.25 s %s, errors %d, sent %d' % (
        refused > 0, slowest < 0.25, c.errors, c.IsSent()))
    c.Disconnect()
    start = time.monotonic()
    yield from wait(lambda: c.IsSent(), c, seconds=8.0)
    waited = time.monotonic() - start
    out('closed after the linger time: %s' % (2.5 < waited < 6.0))
    c.Destroy()

    c = Client()
    c.Connect('127.0.0.1', ETestPeer.Port(), 5, c.Done)
    yield from wait(lambda: c.connected is not None, c)
    control(c, 'echo off')
    for _ in range(50):
        c.ProcessServerPacket()
        yield
    out('a server that never answers: got %r, errors %d' % (c.got, c.errors))
    c.Destroy()


play(globals(), steps)
