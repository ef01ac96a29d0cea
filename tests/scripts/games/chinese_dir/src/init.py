# A game in a folder named in Chinese, with a module named in Chinese, that
# writes and reads Chinese text with open()'s defaults.
import sys
import 模块

HERE = __file__.rsplit('/', 2)[0]

with open(HERE + '/存档.txt', 'w') as f:
    f.write('你好，' + 模块.名字 + '\n')
with open(HERE + '/存档.txt') as f:
    text = f.read()
with open(HERE + '/result.txt', 'w') as f:
    f.write('folder %s\n' % HERE.rsplit('/', 1)[1])
    f.write('read %s' % text)
    f.write('encodings %s %s %s\n' % (sys.getfilesystemencoding(), sys.stdout.encoding,
                                        f.encoding))
    f.write('isolated %d utf8 %d\n' % (sys.flags.isolated, sys.flags.utf8_mode))
