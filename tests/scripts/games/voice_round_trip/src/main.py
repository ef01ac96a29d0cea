# Records a voice message through the desktop host's microphone, stops,
# plays it back and checks what the speaker got against what the
# microphone heard; then plays it again at half volume and stops halfway.
import math
import posix
import ETestHost

HERE = __file__.rsplit('/', 2)[0]
MESSAGE = HERE + '/voice/hello.voice'
PLAYED = HERE + '/voice/played.wav'
RECORD_FRAMES = 75        # 1.2 s at the runner's fixed step of 0.016 s
STOP_AFTER_FRAMES = 30    # the second playback: 0.48 s

state = {'step': 'record', 'frames': 0, 'loudest': 0}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


def speech(op, *arg):
    return ETestHost.Speech(op, *arg)


def samples(path):
    """The 16-bit samples of a WAV file's data chunk."""
    with open(path, 'rb') as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], 'little')
        if data[at:at + 4] == b'data':
            return list(memoryview(data[at + 8:at + 8 + size]).cast('h'))
        at += 8 + size + (size & 1)
    return []


def correlation(x, y, lag):
    n = min(len(x), len(y) - lag)
    xy = xx = yy = 0.0
    for i in range(n):
        a, b = x[i], y[i + lag]
        xy += a * b
        xx += a * a
        yy += b * b
    return xy / math.sqrt(xx * yy) if xx and yy else 0.0


def exists(path):
    try:
        posix.stat(path)
        return True
    except OSError:
        return False


def name(path):
    return path.rsplit('/', 1)[-1]


def half(s):
    # The host scales with round-half-away-from-zero.
    v = math.floor(abs(s) * 0.5 + 0.5)
    return v if s >= 0 else -v


def Start():
    out('status %d permission asked %d' % (speech('getSpeechStatus'),
                                          speech('getRecordPermission')))


def Loop(t):
    st = state
    st['frames'] += 1
    step = st['step']
    if step == 'record':
        ok = speech('startRecord', MESSAGE)
        out('record %d status %d file %s permission %d' % (
            ok, speech('getSpeechStatus'), name(speech('getRecordingFile')),
            speech('getRecordPermission')))
        st['step'], st['frames'] = 'recording', 0
    elif step == 'recording':
        st['loudest'] = max(st['loudest'], speech('getRecordVolume'))
        if st['frames'] == RECORD_FRAMES:
            ok = speech('endRecord', 1)
            out('end %d status %d time %d saved %d meter moved %s' % (
                ok, speech('getSpeechStatus'), speech('getRecordTime'),
                speech('getRecordSave', MESSAGE), st['loudest'] > 20))
            with open(MESSAGE, 'rb') as f:
                out('message %s' % f.read(6).decode())
            st['step'] = 'play'
    elif step == 'play':
        ok = speech('startPlay', MESSAGE)
        out('play %d status %d playing %s wav %s' % (
            ok, speech('getSpeechStatus'), name(speech('getPlayingFile')),
            exists(MESSAGE + '.wav')))
        st['step'], st['frames'] = 'playing', 0
    elif step == 'playing':
        if speech('getSpeechStatus') == 6:
            out('ended after %d frames wav %s' % (st['frames'], exists(MESSAGE + '.wav')))
            heard = samples(HERE + '/voice/mic.wav')[:9600]
            played = samples(PLAYED)
            lags = dict((lag, correlation(heard, played, lag)) for lag in (0, 20, 40, 60, 80))
            best = max(lags, key=lags.get)
            energy = sum(s * s for s in played) / max(1, sum(s * s for s in heard))
            out('played %d samples, best lag %d, close %s, level %s' % (
                len(played), best, lags[40] > 0.8, 0.5 < energy < 2))
            st['first'] = played
            speech('setPlayVolume', 0.5)
            ok = speech('startPlay', MESSAGE)
            out('again %d at volume %.1f' % (ok, speech('getPlayVolume')))
            st['step'], st['frames'] = 'again', 0
    elif step == 'again':
        if st['frames'] == STOP_AFTER_FRAMES:
            ok = speech('endPlay')
            played = samples(PLAYED)
            first = st['first']
            same = all(played[i] == half(first[i]) for i in range(len(played)))
            out('stopped %d status %d played %d samples at half volume %s' % (
                ok, speech('getSpeechStatus'), len(played), same))
            return 1
    return 0


def PurgeEngineVariable():
    out('purged')
