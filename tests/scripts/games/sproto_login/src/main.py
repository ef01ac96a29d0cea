# A login round trip with pysproto, as a game client and its server speak
# it: the schema bundle is read through the pack file system, requests and
# replies carry the package header and are zero-packed. The game restarts
# once: the module lives on, the schema is loaded again.
import sys
import ETestHost
import pysproto
from pysproto import *

HERE = __file__.rsplit('/', 2)[0]

# `rpgcore sproto compile login.sproto login.spb` of:
# .package {
#     type 0 : integer
#     session 1 : integer
# }
#
# .Item {
#     id 0 : integer
#     count 1 : integer
# }
#
# .Role {
#     id 0 : integer
#     name 1 : string
#     level 2 : integer
#     gold 3 : integer
#     speed 4 : double
#     bag 5 : *Item(id)
#     avatar 6 : binary
# }
#
# login 1 {
#     request {
#         account 0 : string
#         token 1 : string
#     }
#     response {
#         ok 0 : boolean
#         role 1 : Role
#     }
# }
#
# logout 2 {
#     response nil
# }
BUNDLE = bytes.fromhex(
    '020000000000d70100003d000000020000000000040000004974656d2b000000100000000400000002000100'
    '0200020000006964130000000400000002000100040005000000636f756e74b1000000020000000000040000'
    '00526f6c659f0000001000000004000000020001000200020000006964120000000400000006000100040004'
    '0000006e616d651300000004000000020001000600050000006c6576656c1200000004000000020001000800'
    '04000000676f6c641300000004000000080001000a000500000073706565641500000006000000010002000c'
    '0004000200030000006261671400000004000000060004000e00060000006176617461724b00000002000000'
    '00000d0000006c6f67696e2e7265717565737430000000150000000400000006000100020007000000616363'
    '6f756e74130000000400000006000100040005000000746f6b656e460000000200000000000e0000006c6f67'
    '696e2e726573706f6e73652a0000001000000004000000040001000200020000006f6b120000000400000001'
    '000400040004000000726f6c6544000000020000000000070000007061636b6167652f000000120000000400'
    '0000020001000200040000007479706515000000040000000200010004000700000073657373696f6e310000'
    '001300000004000000040006000800050000006c6f67696e1600000005000000060001000100040006000000'
    '6c6f676f7574')


def out(text):
    with open(HERE + '/result.txt', 'a', encoding='utf-8') as f:
        f.write(text + '\n')


class Host:
    """One end of the connection: sessions waiting for their replies."""

    def __init__(self, sp):
        self.sp = sp
        self.package = sproto_type(sp, 'package')
        self.pending = {}

    def request(self, name, body, session):
        tag, req, resp = sproto_protocol(self.sp, name)
        data = sproto_encode(self.package, {'type': tag, 'session': session})
        if req is not None:
            data += sproto_encode(req, body)
        self.pending[session] = resp
        return sproto_pack(data)

    def reply(self, session, resp, body):
        data = sproto_encode(self.package, {'session': session})
        if resp is not None:
            data += sproto_encode(resp, body)
        return sproto_pack(data)

    def dispatch(self, packet):
        data = sproto_unpack(packet)
        header, size = sproto_decode(self.package, data)
        if 'type' in header:
            name, req, resp = sproto_protocol(self.sp, header['type'])
            body = sproto_decode(req, data[size:])[0] if req is not None else None
            return 'request', name, header['session'], body, resp
        resp = self.pending.pop(header['session'])
        body = sproto_decode(resp, data[size:])[0] if resp is not None else None
        return 'reply', None, header['session'], body, None


def exchange(n):
    path = HERE + '/login.spb'
    with open(path, 'wb') as f:
        f.write(BUNDLE)
    sp = sproto_create_file(path)
    client, server = Host(sp), Host(sp)
    packet = client.request('login', {'account': 'ann', 'token': 'k\u00e9y'}, 1)
    kind, name, session, body, resp = server.dispatch(packet)
    out('%d server got %s %s %d %r' % (n, kind, name, session, sorted(body.items())))
    role = {'id': 7, 'name': 'Ann\u00e9e', 'level': 30, 'gold': 2**40, 'speed': 1.5,
            'bag': {3: {'id': 3, 'count': 2}, 9: {'id': 9}}, 'avatar': b'\x89PNG\x00'}
    answer = server.reply(session, resp, {'ok': True, 'role': role})
    kind, _, session, body, _ = client.dispatch(answer)
    out('%d client got %s %d ok %s same %s bag %r' % (n, kind, session, body['ok'],
                                                  body['role'] == role, body['role']['bag']))
    # "response nil": the reply is the header alone.
    packet = client.request('logout', None, 2)
    kind, name, session, body, resp = server.dispatch(packet)
    kind, _, session, body, _ = client.dispatch(server.reply(session, resp, None))
    out('%d logout %s %d %r pending %d' % (n, kind, session, body, len(client.pending)))
    # What a broken packet or file gives.
    try:
        server.dispatch(packet[:-2] + b'\xff')
    except pysproto.error as e:
        out('%d broken packet: %s' % (n, e))
    out('%d missing file: %r' % (n, sproto_create_file(HERE + '/missing.spb')))


def Start():
    n = getattr(sys, 'rg_starts', 0) + 1
    sys.rg_starts = n
    if n == 1:
        sys.rg_module = pysproto
    else:
        out('%d same module %s' % (n, sys.rg_module is pysproto))
    exchange(n)


def Loop(t):
    if sys.rg_starts == 1 and t > 0.03 and not getattr(sys, 'rg_asked', False):
        sys.rg_asked = True
        ETestHost.RestartGame()
    if sys.rg_starts == 2 and t > 0.03:
        return 1
    return 0
