// Scripts showing text: TrueType labels with the system font (Chinese and
// Latin glyphs where the layout puts them, rasterised once per font),
// alignment packing, bitmap fonts, character maps, and text fields fed by
// the keyboard.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/labels/FontAtlas.h"
#include "engine/labels/IME.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelTTF.h"
#include "host/desktop/DesktopGLView.h"
#include "src/script/wrap/Wrapper.h"
#include "tests/unit/eobject/GLScriptFixture.h"

namespace testing_eobject {
namespace {

using engine::Label;

// Adds a count of bright pixels to the drawing fixture, so that a test can hold the letter
// rectangles a label reports against what its frame really shows.
class Labels : public GLScriptTest {
 protected:
  // Lit pixels (any channel above 100) inside a rectangle of the screen.
  static int lit(const engine::Image& img, const engine::Rect& r) {
    int n = 0;
    // The edges are cut to whole pixels and the upper ones left out, so rectangles that touch do
    // not count a pixel twice.
    for (int y = int(r.getMinY()); y < int(r.getMaxY()); ++y)
      for (int x = int(r.getMinX()); x < int(r.getMaxX()); ++x) {
        // A rectangle may reach past the picture; its pixels out there count as unlit and are not
        // read.
        if (x < 0 || y < 0 || x >= img.getWidth() || y >= img.getHeight()) continue;
        auto p = px(img, x, y);
        if (p[0] > 100 || p[1] > 100 || p[2] > 100) ++n;
      }
    return n;
  }
};

TEST_F(Labels, ChineseAndLatinGlyphsAreDrawnWhereTheLayoutPutsThem) {
  run("l = CLabel()\n"
      "ok = l.InitWithSystemFont('\u4e2d\u6587 AB', '', 24)\n"
      "l.SetAnchorPoint(0, 0)\nl.SetPos(10, 50)\nl.Entrust()\nscene.AddChild(l)\n");
  ASSERT_EQ(evalInt("ok"), 1);
  auto* label = objectOf<Label>("l");
  ASSERT_TRUE(label);
  // Five characters give four rectangles: 0 and 1 are the Chinese glyphs, 2 and 3 are A and B.
  // This is an ASSERT because the code below indexes up to 3.
  ASSERT_EQ(label->getLetterRects().size(), 4u);  // the space draws nothing
  engine::Image img = frame();
  for (size_t i = 0; i < 4; ++i) {
    engine::Rect r = label->getLetterRects()[i];
    // Letter rectangles are relative to the label, so its position is added to get screen
    // coordinates.
    r.origin.x += 10;
    r.origin.y += 50;
    EXPECT_GT(lit(img, r), 8) << "letter " << i;
  }
  // Nothing drawn above or below the line.
  EXPECT_EQ(lit(img, engine::Rect(0, 90, 128, 38)), 0);
  EXPECT_EQ(lit(img, engine::Rect(0, 0, 128, 45)), 0);
  // The Chinese glyphs are wider than the Latin ones and come first.
  EXPECT_LT(label->getLetterRects()[0].getMaxX(), label->getLetterRects()[2].getMinX());
  EXPECT_GT(label->getLetterRects()[0].size.width, label->getLetterRects()[2].size.width);
}

TEST_F(Labels, GlyphsAreRasterisedOncePerFont) {
  std::string text = "'\u4e2d\u6587\u6807\u7b7e Latin text 123'";
  run("a = CLabelTTF(" + text + ", '', 20)\n");
  // The counter belongs to the atlas class and not to a label, so what matters is how it changes.
  // It is read after a was made, when the glyphs of that text at size 20 exist.
  uint64_t before = engine::FontAtlas::rasterisedGlyphCount();
  // An unknown font name falls back to the font that '' gives, and shares its glyphs: nothing new
  // is rasterised and the sizes agree.
  run("b = CLabelTTF(" + text + ", 'NoSuchFont', 20)\n");
  EXPECT_EQ(engine::FontAtlas::rasterisedGlyphCount(), before);
  EXPECT_TRUE(evalTrue("a.GetContentSize() == b.GetContentSize()"));
  // Another size is another font to the atlas, so the same text has to be rasterised again.
  run("c = CLabelTTF(" + text + ", '', 21)\n");
  EXPECT_GT(engine::FontAtlas::rasterisedGlyphCount(), before);
}

// The alignment argument packs two values: the low four bits are the horizontal one and the next
// four the vertical one. 0x21 splits into 1, centre, and 2, bottom; plain 2 is right with a
// vertical 0, top. Left out, it gives left and vertically centred, which is not what 0 would mean.
TEST_F(Labels, AlignmentPacking) {
  struct Case {
    const char* ctor;
    Label::HAlign h;
    Label::VAlign v;
  } cases[] = {
      {"CLabelTTF('x', '', 20)", Label::HAlign::LEFT, Label::VAlign::CENTER},
      {"CLabelTTF('x', '', 20, 0, 0, 0x21)", Label::HAlign::CENTER, Label::VAlign::BOTTOM},
      {"CLabelTTF('x', '', 20, 0, 0, 2)", Label::HAlign::RIGHT, Label::VAlign::TOP},
  };
  for (const Case& c : cases) {
    run(std::string("t = ") + c.ctor + "\n");
    auto* ttf = objectOf<engine::LabelTTF>("t");
    ASSERT_TRUE(ttf) << c.ctor;
    EXPECT_EQ(ttf->getLabel()->getHorizontalAlignment(), c.h) << c.ctor;
    EXPECT_EQ(ttf->getLabel()->getVerticalAlignment(), c.v) << c.ctor;
  }
  // In a box, centred lines sit in the middle; right-aligned ones at the end.
  run("box = CLabel()\nbox.InitWithSystemFont('ab', '', 20, 100, 60, 0x11)\n"
      "right = CLabel()\nright.InitWithSystemFont('ab', '', 20, 100, 60, 0x02)\n");
  auto* box = objectOf<Label>("box");
  auto* right = objectOf<Label>("right");
  ASSERT_TRUE(box && right);
  EXPECT_TRUE(evalTrue("box.GetContentSize() == (100.0, 60.0)"));
  // The middle of the text is half way between the first letter's left edge and the last one's
  // right edge. In a box 100 wide that is 50, give or take the empty margin a glyph has at its
  // sides.
  float mid =
      (box->getLetterRects().front().getMinX() + box->getLetterRects().back().getMaxX()) / 2;
  EXPECT_NEAR(mid, 50, 3);
  EXPECT_NEAR(right->getLetterRects().back().getMaxX(), 100, 3);
  // Both boxes are 60 high. 0x02 puts the line at the top and 0x11 in the middle, and y grows
  // upwards, so the right-aligned text has the larger y.
  EXPECT_GT(right->getLetterRects().front().getMinY(), box->getLetterRects().front().getMinY());
}

TEST_F(Labels, WrappingBreaksAtSpacesAndBetweenChineseCharacters) {
  // A height of 0 leaves the number of lines open. The Chinese text has no spaces: at size 20 a
  // character is about 20 wide, so two take 40 of the 45 and a third would not fit, which makes
  // six characters three lines.
  run("w = CLabel()\nw.InitWithSystemFont('one two three four', '', 20, 70, 0)\n"
      "c = CLabel()\nc.InitWithSystemFont('\u4e00\u4e8c\u4e09\u56db\u4e94\u516d', '', 20, 45, 0)\n"
      "grow = CLabel()\ngrow.InitWithSystemFont('one two three four', '', 20, 70, 20)\n"
      "grow.EnableWrap(1)\n");
  EXPECT_GE(objectOf<Label>("w")->getLineCount(), 3);
  EXPECT_EQ(objectOf<Label>("c")->getLineCount(), 3);  // two characters a line
  // Resize-height keeps the width and grows the height to the text.
  EXPECT_TRUE(evalTrue("grow.GetContentSize()[0] == 70.0 and grow.GetContentSize()[1] > 40"));
  // Turning it off brings back the height of 20 given at the start, so the label has to remember
  // that height while it shows the grown one.
  run("grow.EnableWrap(0)\n");
  EXPECT_TRUE(evalTrue("grow.GetContentSize() == (70.0, 20.0)"));
}

// CLabelTTF is a node around an inner label: the setters have to reach that label, and the getters
// must answer as if there were just one object.
TEST_F(Labels, LabelTTFPassesThrough) {
  run("t = CLabelTTF('hello', '', 18)\n"
      "t.SetString('\u4f60\u597d')\nt.SetFontSize(22)\nt.SetDimensions(80, 30)\n"
      "t.EnableShadow(2, -2, 0, 0, 0, 255)\nt.SetStroke(2, 255, 0, 0)\nt.SetColor(1, 2, 3)\n"
      "t.SetBlendFunc(1, 771)\nt.SetFlippedX(1)\n");
  EXPECT_TRUE(evalTrue("t.GetString() == '\u4f60\u597d' and t.GetFontSize() == 22.0"));
  // Dimensions once set are the content size, whatever room the text itself takes.
  EXPECT_TRUE(evalTrue("t.GetDimensions() == (80.0, 30.0) and t.GetContentSize() == (80.0, 30.0)"));
  EXPECT_TRUE(evalTrue("t.GetFontName() == '' and t.GetBlendFunc() == (1, 771)"));
  EXPECT_TRUE(
      evalTrue("type(t.GetLabel()) is CLabel and t.GetLabel().GetString() == t.GetString()"));
  // The inner label is kept out of what scripts see as children, so a script that walks or counts
  // them meets its own nodes only.
  EXPECT_TRUE(evalTrue("t.GetChildrenCount() == 0 and t.GetChildren() == ()"));
  // The script's node is counted as the first child, at index 0, although the inner label is there
  // too.
  run("n = CNode()\nn.Entrust()\nt.AddChild(n)\n");
  EXPECT_TRUE(evalTrue("t.GetChildrenCount() == 1 and t.GetChildren()[0] is n"));
  run("t.DisableStroke()\nt.DisableShadow()\nt.SetLabelVisible(0)\n");
  // SetLabelVisible acts on the inner label, so the flag is checked there and not on the outer
  // node.
  EXPECT_FALSE(objectOf<engine::LabelTTF>("t")->getLabel()->isVisible());
  EXPECT_TRUE(evalTrue("t.GetTexture() is not None"));
  // The node's opacity reaches the inner label (fades work on a CLabelTTF).
  run("t.SetOpacity(100)\n");
  EXPECT_EQ(objectOf<engine::LabelTTF>("t")->getLabel()->getDisplayedOpacity(), 100);
}

TEST_F(Labels, BitmapFontsAndCharacterMaps) {
  // An 8 x 8 font page: 'A' is the left 4 columns, 'B' the right 4.
  writePng("font.png", 8, 8, {255, 255, 255, 255});
  // C is described as 40 wide from x = 6 on a page 8 wide, so it cannot be cut from the page. The
  // font must load all the same, with A and B usable.
  writeText("font.fnt",
            "info face=\"t\" size=8\ncommon lineHeight=8 base=7 scaleW=8 scaleH=8 pages=1\n"
            "page id=0 file=\"font.png\"\nchars count=2\n"
            "char id=65 x=0 y=0 width=4 height=8 xoffset=0 yoffset=0 xadvance=5 page=0\n"
            "char id=66 x=4 y=0 width=4 height=8 xoffset=0 yoffset=0 xadvance=5 page=0\n"
            "char id=67 x=6 y=0 width=40 height=8 xoffset=0 yoffset=0 xadvance=5 page=0\n"
            "kernings count=1\nkerning first=65 second=66 amount=-1\n");
  run("b = CLabelBMFont('ABAB', D + 'font.fnt')\n");
  EXPECT_TRUE(evalTrue("b.GetContentSize() == (18.0, 8.0)"));  // 4 advances, 2 kerning, last 4 wide
  run("b.SetWidth(10)\n");
  // 'ABAB' has no space and is still broken: 'AB' takes 5 - 1 + 5 = 9, within the 10, and another
  // A would make it wider than that. Two lines of 8 give the height of 16.
  EXPECT_TRUE(evalTrue("b.GetContentSize() == (9.0, 16.0)"));
  run("b.SetString('C')\n");  // a character outside its page is left out
  // The text keeps the character although no glyph is drawn for it.
  EXPECT_TRUE(evalTrue("b.GetString() == 'C'"));
  // A constructor that fails does not raise: the script gets a wrapper with ID 0, and the log
  // names the file.
  run("bad = CLabelBMFont('A', D + 'missing.fnt')\n");
  EXPECT_TRUE(evalTrue("bad.GetID() == 0"));
  EXPECT_NE(log().find("missing.fnt"), std::string::npos);
  writeText("broken.fnt", "common lineHeight=0\n");
  run("bad = CLabelBMFont('A', D + 'broken.fnt')\n");
  EXPECT_NE(log().find("broken.fnt"), std::string::npos);

  // A character map: 2 cells of 4 x 8 starting at '0'.
  writeText("digits.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>version</key><integer>1"
            "</integer><key>textureFilename</key><string>font.png</string><key>itemWidth</key>"
            "<integer>4</integer><key>itemHeight</key><integer>8</integer><key>firstChar</key>"
            "<integer>48</integer></dict></plist>");
  // A character's cell is its code less firstChar: '0' is 48 and takes cell 0, '1' is 49 and takes
  // cell 1, which starts at x = 4. Four cells of 4 make the width of 16.
  run("a = CLabelAtlas('0101', D + 'digits.plist')\na.SetTag(3)\n");
  EXPECT_TRUE(evalTrue("a.GetContentSize() == (16.0, 8.0) and a.GetString() == '0101'"));
  EXPECT_TRUE(evalTrue("a.GetDescription() == \"<LabelAtlas | Tag = 3, Label = '0101'>\""));
  // One label is initialised again and again, from a different source each time. These methods
  // report failure by returning 0, so a script has to look at the result.
  run("m = CLabel()\n");
  EXPECT_EQ(evalInt("m.InitWithCharMap(D + 'font.png', 4, 8, 48)"), 1);
  EXPECT_EQ(evalInt("m.InitWithPlistFile(D + 'digits.plist')"), 1);
  // A cell width of 0 is refused, as the page cannot be divided into columns of no width.
  EXPECT_EQ(evalInt("m.InitWithCharMap(D + 'font.png', 0, 8, 48)"), 0);
  EXPECT_EQ(evalInt("m.InitWithBMFont(D + 'font.fnt', 'AB', 1)"), 1);
  EXPECT_EQ(evalInt("m.InitWithTTF('x', D + 'none.ttf', 12)"), 0);
  EXPECT_EQ(evalInt("m.InitWithPlistFile(D + 'none.plist')"), 0);
}

TEST_F(Labels, TextFieldAsksItsDelegate) {
  // A true return value means refusal, so a handler that returns nothing accepts. refuse sits on
  // the class because the script drops its name for the object with del d; that the calls still
  // arrive shows that the field holds its delegate.
  run("calls = []\n"
      "class Delegate(object):\n"
      "    refuse = set()\n"
      "    def OnAttachWithIME(self, f):\n"
      "        calls.append('attach')\n"
      "        return 'attach' in self.refuse\n"
      "    def OnDetachWithIME(self, f):\n"
      "        calls.append('detach')\n"
      "    def OnInsertText(self, f, text, n):\n"
      "        calls.append(('insert', text, n))\n"
      "        return text in self.refuse\n"
      "    def OnDeleteBackward(self, f, text, n):\n"
      "        calls.append(('delete', text, n))\n"
      "    def OnDeleteBackwardNotify(self, f):\n"
      "        calls.append('deleted')\n"
      "d = Delegate()\n"
      "f = CTextFieldTTF('name?', '', 16)\nf.SetDelegate(d)\ndel d\n");
  EXPECT_TRUE(evalTrue("f.GetString() == '' and f.GetPlaceHolder() == 'name?'"));
  // Five letter rectangles for 'name?' while GetString is empty: the placeholder is drawn but is
  // never part of the text.
  EXPECT_EQ(objectOf<Label>("f")->getLetterRects().size(), 5u);  // the placeholder shows
  EXPECT_EQ(evalInt("f.AttachWithIME()"), 1);
  auto& ime = engine::IMEDispatcher::instance();
  // Five bytes of UTF-8, of which the last three are one Chinese character. The field counts
  // characters, hence 3, and one backspace has to take all three bytes or it would leave broken
  // text.
  ime.dispatchInsertText("ab\xe4\xb8\xad");
  EXPECT_EQ(evalInt("f.GetCharCount()"), 3);
  EXPECT_TRUE(evalTrue("f.GetString() == 'ab\u4e2d'"));
  ime.dispatchDeleteBackward();
  EXPECT_TRUE(evalTrue("f.GetString() == 'ab'"));
  // A newline: the text before it, then the newline alone; accepted, it detaches.
  ime.dispatchInsertText("cd\nef");
  EXPECT_TRUE(evalTrue("calls[-3:] == [('insert', 'cd', 2), ('insert', '\\n', 1), 'detach']"))
      << "calls";
  EXPECT_TRUE(evalTrue("f.GetString() == 'abcd'"));
  ime.dispatchInsertText("zz");  // detached: nothing arrives
  EXPECT_TRUE(evalTrue("f.GetString() == 'abcd'"));
  // Support-enter: the newline goes in; a refused newline keeps the keyboard.
  run("f.SetSupportEnterChar(1)\n");
  run("Delegate.refuse = {'\\n', 'no'}\n");
  EXPECT_EQ(evalInt("f.AttachWithIME()"), 1);
  // 'no' is refused and left out. The newline is refused as well, but with support-enter on it is
  // inserted anyway; its refusal decides just that the field stays attached, which the 'x'
  // arriving next confirms.
  ime.dispatchInsertText("no\n");
  EXPECT_TRUE(evalTrue("f.GetString() == 'abcd\\n'"));
  ime.dispatchInsertText("x");
  EXPECT_TRUE(evalTrue("f.GetString() == 'abcd\\nx'"));
  // A refused attach.
  EXPECT_EQ(evalInt("f.DetachWithIME()"), 1);
  run("Delegate.refuse = {'attach'}\n");
  // The delegate turns the attach down, and the script learns of it through the 0 returned.
  EXPECT_EQ(evalInt("f.AttachWithIME()"), 0);
  // Secure entry shows bullets; the text stays.
  run("f.SetSecureTextEntry(1)\nf.SetString('pw')\n");
  EXPECT_TRUE(evalTrue("f.IsSecureTextEntry() == 1 and f.GetString() == 'pw'"));
  // Two characters, two bullets: the drawn letters follow the length of the text, while GetString
  // gives the real text.
  EXPECT_EQ(objectOf<Label>("f")->getLetterRects().size(), 2u);
  // None takes the delegate away, and the field has to go on working without one.
  run("f.SetDelegate(None)\nf.SetTextColor(1, 2, 3, 255)\nf.SetColor3BSpaceHolder(1, 1, 1)\n"
      "f.SetColor4BSpaceHolder(1, 1, 1, 1)\n");
  EXPECT_TRUE(evalTrue("f.GetSupportEnterChar() == 1"));
}

// Feeds SDL events straight to the window's handler, so no real keyboard is needed. The path under
// test runs from the handler through the attached field to the script.
TEST_F(Labels, TheDesktopWindowFeedsTypedTextToTheAttachedField) {
  run("f = CTextFieldTTF('', '', 16)\n");
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  // Three bytes of UTF-8 for two characters, which fits easily in the fixed buffer SDL has in a
  // text event.
  std::strcpy(text.text.text, "h\xc3\xa9");
  view_->handleEvent(text);  // nobody attached: dropped
  EXPECT_TRUE(evalTrue("f.GetString() == ''"));
  EXPECT_EQ(evalInt("f.AttachWithIME()"), 1);
  view_->handleEvent(text);
  view_->handleEvent(text);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_BACKSPACE;
  // The text typed twice makes four characters; backspace takes the last, which is two bytes long,
  // and leaves three.
  view_->handleEvent(key);
  EXPECT_TRUE(evalTrue("f.GetString() == 'h\u00e9h'"));
  // This delegate has a key handler and none of the text callbacks. Their absence must count as
  // acceptance, or return could not release the keyboard below. Nothing else holds the Keys
  // object, so the field has to.
  run("keys = []\n"
      "class Keys(object):\n"
      "    def OnKeyPressed(self, code):\n"
      "        keys.append(code)\n"
      "f.SetDelegate(Keys())\n");
  key.key.keysym.sym = SDLK_ESCAPE;
  view_->handleEvent(key);
  EXPECT_TRUE(evalTrue("keys == [4]"));  // the host's code for Escape (back)
  key.key.keysym.sym = SDLK_RETURN;
  view_->handleEvent(key);  // return: accepted, the field lets the keyboard go
  // Typed after return let the keyboard go, this must not arrive, so the text stays as it was
  // after the backspace.
  view_->handleEvent(text);
  EXPECT_TRUE(evalTrue("f.GetString() == 'h\u00e9h'"));
}

}  // namespace
}  // namespace testing_eobject
