# Traffic as a game sees it: messages packed with a format and read back in
# the handler, compressed frames, a frame cut at every byte, bursts delivered
# within the per-frame budget, pause and resume, the receive thread,
# IgnoreAllPacket, and the sends LuaSendMsg refuses.
import ENet
import ETestPeer
from ETestPeer import control, out, play, wait

ROLE = [4, 2, 1, 8, 's', 4.0, 8.0, [-1, (2, 's')], (1, 1)]


class Client(ENet.CNetClient):
    def __init__(self):
        super().__init__()
        self.got = []
        self.fmt = None
        self.offered = []
        self.take = lambda cmd: False
        self.per_step = []

    def OnServerProtocol(self, cmd):
        data = self.LuaUnpackMsgData(self.fmt) if self.fmt is not None else None
        self.got.append((cmd, self.GetPacketLen(), data))

    def OnPauseServerProtocol(self, cmd):
        self.offered.append(cmd)
        return self.take(cmd)

    def Done(self, ok, message):
        self.connected = ok


    def step(self):
        before = len(self.got)
        self.ProcessServerPacket()
        self.per_step.append(len(self.got) - before)


def steps():
    c = Client()
    c.connected = None
    c.Connect('127.0.0.1', ETestPeer.Port(), 5, c.Done)
    yield from wait(lambda: c.connected is not None, c)
    out('connected: %r' % c.connected)
    out('data before any send: %r' % c.GetPacketData())

    role = [123456, -2, 255, 2**63 + 5, 'héros', 1.5, -0.25, [(7, b'sword'), (-1, b'')], (1, 0)]
    c.fmt = ROLE
    n = c.LuaSendMsg(0, 0, 0, 0, 1001, ROLE, role)
    out('sent %d bytes, payload %d' % (n, len(c.GetPacketData())))
    yield from wait(lambda: c.got, c)
    out('echo: %r' % (c.got,))
    out('small frame: %d %r' % (c.LuaSendMsg(0, 0, 0, 0, 1001, [4], [7]), c.GetPacketData()))
    c.got = []
    c.fmt = [4]
    yield from wait(lambda: c.got, c)
    out('unpack again: %r' % (c.got,))

    c.got = []
    c.fmt = ['s']
    control(c, 'sendz 7 000000036f6e65; bytewise on; send 8 0000000374776f; bytewise off; fill 9 1024 z')
    yield from wait(lambda: len(c.got) == 3, c)
    out('compressed and split: %r %d' % (c.got[:2], c.got[2][1]))

    c.got = []
    c.fmt = [4]
    c.per_step = []
    c.Pause(1)
    out('paused: %d' % c.IsPause())
    control(c, 'burst 5 60 16')
    yield from wait(lambda: len(c.offered) == 60, c)
    c.offered = []
    c.Pause(0)
    c.per_step = []
    yield from wait(lambda: len(c.got) == 60, c)
    out('burst: %d in order %s, per step %r' % (
        len(c.got), [d[0] for _, _, d in c.got] == list(range(60)), c.per_step[:7]))

    c.got = []
    c.take = lambda cmd: cmd == 11
    c.Pause(1)
    control(c, 'send 10 00000001; send 11 00000002; send 12 00000003')
    yield from wait(lambda: len(c.offered) == 3, c)
    c.Pause('not a flag')
    out('offered %r, still paused %d, delivered %d' % (c.offered, c.IsPause(), len(c.got)))
    c.Pause(0)
    yield from wait(lambda: len(c.got) == 2, c)
    out('after the pause: %r' % [g[0] for g in c.got])

    c.got = []
    c.offered = []
    c.take = lambda cmd: False
    c.Pause(1)
    control(c, 'burst 13 5 8')
    yield from wait(lambda: len(c.offered) == 5, c)
    c.IgnoreAllPacket()
    c.Pause(0)
    for _ in range(20):
        c.step()
        yield
    out('ignored: %d delivered' % len(c.got))

    out('thread: %r %r' % (c.StartRecvThread(), c.StartRecvThread()))
    c.got = []
    c.fmt = [4, 's']
    c.LuaSendMsg(0, 0, 0, 0, 65535, [4, 's'], [9, b'\x00\xff'])
    yield from wait(lambda: c.got, c)
    out('with the thread: %r' % (c.got,))
    yield from wait(lambda: c.IsSent(), c)
    out('sent: %d' % c.IsSent())

    out('refused sends: %r' % [
        c.LuaSendMsg(0, 0, 0, 0, 1, ['s'], [b'x' * 1270]),
        c.LuaSendMsg(0, 0, 0, 0, 1, [], []),
        c.LuaSendMsg(0, 0, 0, 0, 1, [4], ['x']),
        c.LuaSendMsg(0, 0, 0, 0, 1, None, [1]),
        c.LuaSendMsg('bad', 0, 0, 0, 1, [4], [1]),
        c.LuaSendMsg(0, 0, 0, 0, 1, [-1, (1,)], [(1,)] * 256),
        c.LuaSendMsg(0, 0, 0, 0, 1, (4,), (1,)),
    ])
    out('unpack outside the handler: %r' % c.LuaUnpackMsgData([4]))
    try:
        c.GetPacketLen()
    except RuntimeError as e:
        out('packet length outside the handler: %s' % e)
    c.Disconnect()
    c.Destroy()


play(globals(), steps)
