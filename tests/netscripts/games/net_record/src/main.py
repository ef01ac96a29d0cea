# Recording a session from the packet handler and replaying it frame for
# frame without a server; record files with a negative header, another
# magic, and a record cut off at the end.
import ENet
import ETestPeer
from ETestPeer import control, out, play, wait

HERE = __file__.rsplit('/', 2)[0]


class Client(ENet.CNetClient):
    def __init__(self, record=False):
        super().__init__()
        self.got = []
        self.record = record
        self.connected = None

    def OnServerProtocol(self, cmd):
        self.got.append((cmd, self.GetPacketLen(), self.LuaUnpackMsgData([4])))
        if self.record and cmd != 31:
            self.WriteRecFile()

    def Done(self, ok, message):
        self.connected = ok


def steps():
    live = Client(record=True)
    live.Connect('127.0.0.1', ETestPeer.Port(), 5, live.Done)
    yield from wait(lambda: live.connected is not None, live)
    out('recording: %d' % live.CreateRecFile('session.rec', 2024))
    control(live, 'burst 30 20 16; fill 31 8 z; fill 32 1000 z')
    yield from wait(lambda: len(live.got) == 22, live)
    live.StopRecord()
    live.Disconnect()
    live.Destroy()
    recorded = [g for g in live.got if g[0] != 31]

    c = Client()
    out('replay header: %d' % c.Replay('session.rec'))
    c.ProcessServerPacket()
    out('replayed frame for frame: %s (%d packets, no connection)' % (c.got == recorded, len(c.got)))
    c.got = []
    c.ProcessServerPacket()
    out('once only: %d' % len(c.got))

    c.CreateRecFile('negative.rec', -5)
    c.StopRecord()
    out('negative header: %d' % c.Replay('negative.rec'))
    with open(HERE + '/red.rec', 'wb') as f:
        f.write(b'RED\x00\x00\x00\x00')
    out('another magic: %d' % c.Replay('red.rec'))
    out('missing: %d' % c.Replay('missing.rec'))
    with open(HERE + '/session.rec', 'rb') as f:
        whole = f.read()
    with open(HERE + '/cut.rec', 'wb') as f:
        f.write(whole[:-5])
    c.got = []
    out('cut file: %d' % c.Replay('cut.rec'))
    c.ProcessServerPacket()
    out('cut file keeps the whole records: %s' % (c.got == recorded[:-1]))
    c.Destroy()


play(globals(), steps)
