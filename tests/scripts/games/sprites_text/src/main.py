# Draws a two-colour picture into a render texture, saves it, loads it back
# and shows it through sprite frames; lays out labels; purges; pages.
from EObject import (CDirector, CScene, CLayer, CRenderTexture, CDrawNode, CTextureCache,
                     CSpriteFrame, CSprite, CSpriteBatchNode, CLabelTTF, CLabel, CScrollLayer)

HERE = __file__.rsplit('/', 2)[0]
state = {}


def out(text):
    with open(HERE + '/result.txt', 'a') as f:
        f.write(text + '\n')


def Start():
    director = CDirector.GetInstance()
    scene = CScene()
    director.RunWithScene(scene)
    # 16 x 8: red on the left, blue on the right.
    rt = CRenderTexture(16, 8)
    pen = CDrawNode()
    pen.DrawPolygon([(0, 0), (8, 0), (8, 8), (0, 8)], 255, 0, 0, 255, 0, 0, 0, 0, 0)
    pen.DrawPolygon([(8, 0), (16, 0), (16, 8), (8, 8)], 0, 0, 255, 255, 0, 0, 0, 0, 0)
    rt.BeginWithClear(0, 0, 0, 0)
    pen.Visit()
    rt.End()
    out('saved %d' % rt.SaveToFile(HERE + '/sheet.png', 1))
    cache = CTextureCache.GetInstance()
    texture = cache.AddImage(HERE + '/sheet.png')
    out('pixels %s %s %s' % (texture.GetPixel(0, 0), texture.GetPixel(15, 7), texture.GetPixel(16, 0)))
    batch = CSpriteBatchNode(HERE + '/sheet.png')
    sprites = []
    for x in (0, 8):
        sprite = CSprite.CreateWithSpriteFrame(CSpriteFrame(texture, x, 0, 8, 8))
        sprite.SetPos(40 + x * 4, 40)
        batch.AddChild(sprite)
        sprites.append(sprite)
    batch.Entrust()
    scene.AddChild(batch)
    w, h = sprites[0].GetContentSize()
    out('sprites %.1f %.1f %d' % (w, h, batch.GetChildrenCount() == 2))
    title = CLabelTTF(u'\u4e2d\u6587 Latin', '', 20)
    lw, lh = title.GetContentSize()
    out('label %d %d' % (lw > 60 and lh > 15, title.GetString() == u'\u4e2d\u6587 Latin'))
    title.Entrust()
    scene.AddChild(title)
    box = CLabel()
    box.InitWithSystemFont('one two three four five', '', 16, 60, 0)
    out('wrapped %d' % (box.GetContentSize()[1] > 40))
    pager = CScrollLayer()
    pages = [CLayer(), CLayer(), CLayer()]
    pager.InitWithLayers(pages, 0)
    pager.SetScrollSize(300, 200)
    pager.SetIsAction(0)
    pager.SetCurrentLayer(1, 0)
    out('pages %d %d %d %d' % (tuple(p.GetPos()[0] for p in pages) + (pager.GetCurrentLayer(),)))
    # Two unused textures, purged together at the end of a frame.
    rt2 = CRenderTexture(4, 4)
    rt2.Clear(9, 9, 9, 255)
    rt2.SaveToFile(HERE + '/other.png', 1)
    cache.AddImage(HERE + '/other.png')
    state.update(scene=scene, sprites=sprites, pager=pager, pages=pages, frames=0)


def Loop(t):
    state['frames'] += 1
    cache = CTextureCache.GetInstance()
    if state['frames'] == 2:
        cache.RemoveUnusedTextureBit(4)
        cache.RemoveUnusedTextureBit(8)
        cache.RemoveUnusedTextureBit(0x2000)
    if state['frames'] == 4:
        gone = cache.GetTextureForKey(HERE + '/other.png') is None
        kept = cache.GetTextureForKey(HERE + '/sheet.png') is not None
        out('purged %d %d' % (gone, kept))
    return 0


def PurgeEngineVariable():
    state.clear()
