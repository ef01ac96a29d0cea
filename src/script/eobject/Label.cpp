// CLabelBMFont, CLabelTTF, CLabelAtlas, CLabel and CTextFieldTTF: text.
#include "engine/labels/Label.h"

#include <algorithm>
#include <memory>
#include <string>

#include "engine/labels/LabelTTF.h"
#include "engine/labels/TextFieldTTF.h"
#include "engine/textures/Texture2D.h"
#include "src/script/Python.h"
#include "src/script/catalogue/Catalogue.h"
#include "src/script/eobject/ArgKinds.h"
#include "src/script/eobject/Children.h"

using engine::Color3B;
using engine::Color4B;
using engine::Label;
using engine::LabelAtlas;
using engine::LabelTTF;
using engine::Size;
using engine::TextFieldTTF;
using eobject::childrenTuple;

namespace {

using BBMFont = catalogue::Bind<ClassId::LabelBMFont, Label>;
using BTTF = catalogue::Bind<ClassId::LabelTTF, LabelTTF>;
using BAtlas = catalogue::Bind<ClassId::LabelAtlas, LabelAtlas>;
using BLabel = catalogue::Bind<ClassId::Label, Label>;
using BField = catalogue::Bind<ClassId::TextFieldTTF, TextFieldTTF>;

// Alignment packing: the low four bits the horizontal alignment, the rest
// shifted right by four the vertical one (16: left, centred vertically).
Label::HAlign hAlignOf(int packed) { return Label::HAlign(std::clamp(packed & 0xF, 0, 2)); }
// Anything past 2 is cut to 2. 33 is 0x21: low bits 1, high part 2, so centred horizontally and at
// the last vertical value. 0x35 gives 5 and 3, and both become 2. Of a negative number the shift
// stays negative and ends as 0, while its low four bits are still read as they are: -1 gives 2
// horizontally and 0 vertically.
Label::VAlign vAlignOf(int packed) { return Label::VAlign(std::clamp(packed >> 4, 0, 2)); }

// Serves both CLabelBMFont and CLabel, since both are bound to the engine's Label. CLabelTTF is a
// class of its own and reads getOwnChildren instead.
PyObject* children(Label* l) { return childrenTuple(l->getChildren()); }
// The engine's count is narrowed to int because the "->i" result in the method tables wants one.
int childCount(Label* l) { return static_cast<int>(l->getChildrenCount()); }

// ---- CLabelBMFont -----------------------------------------------------------------

const wrap::Method kBMFontMethods[] = {
    BBMFont::def<"GetChildrenCount", "->i", childCount>(),
    BBMFont::def<"GetChildren", "->CNode...", children>(),
    BBMFont::def<"SetAlignment", "i", [](Label* l, int a) { l->setAlignment(hAlignOf(a)); }>(),
    BBMFont::def<"SetWidth", "f", &Label::setWidth>(),
    BBMFont::def<"SetLineBreakWithoutSpace", "B", &Label::setLineBreakWithoutSpace>(),
    BBMFont::def<"IsOpacityModifyRGB", "->B", &Label::isOpacityModifyRGB>(),
    BBMFont::def<"SetOpacityModifyRGB", "B", &Label::setOpacityModifyRGB>(),
    BBMFont::def<"GetString", "->s", &Label::getString>(),
    BBMFont::def<"SetString", "s",
                 [](Label* l, std::string_view s) { l->setString(std::string(s)); }>(),
};

// The script gives the text first and the font file second, while the engine's createWithBMFont
// wants the file first. Both are strings, so a mix-up here would still compile.
Label* createBMFont(std::string_view text, std::string_view fnt) {
  return Label::createWithBMFont(std::string(fnt), std::string(text));
}

// ---- CLabelTTF ----------------------------------------------------------------------

const wrap::Method kTTFMethods[] = {
    BTTF::def<"GetChildrenCount", "->i",
              [](LabelTTF* l) { return static_cast<int>(l->getOwnChildren().size()); }>(),
    BTTF::def<"GetChildren", "->CNode...",
              [](LabelTTF* l) { return childrenTuple(l->getOwnChildren()); }>(),
    BTTF::def<"EnableShadow", "ffBBBB",
              [](LabelTTF* l, float dx, float dy, unsigned char r, unsigned char g, unsigned char b,
                 unsigned char a) { l->enableShadow(Size(dx, dy), Color4B(r, g, b, a)); }>(),
    BTTF::def<"DisableShadow", "", &LabelTTF::disableShadow>(),
    BTTF::def<"GetDimensions", "->ff", &LabelTTF::getDimensions>(),
    BTTF::def<"SetDimensions", "ff",
              [](LabelTTF* l, float w, float h) { l->setDimensions(Size(w, h)); }>(),
    BTTF::def<"GetFontSize", "->f", &LabelTTF::getFontSize>(),
    BTTF::def<"SetFontSize", "f", &LabelTTF::setFontSize>(),
    BTTF::def<"GetFontName", "->s", &LabelTTF::getFontName>(),
    BTTF::def<"SetFontName", "s",
              [](LabelTTF* l, std::string_view n) { l->setFontName(std::string(n)); }>(),
    BTTF::def<"SetFlippedX", "B", &LabelTTF::setFlippedX>(),
    BTTF::def<"SetFlippedY", "B", &LabelTTF::setFlippedY>(),
    BTTF::def<"SetColor", "BBB",
              [](LabelTTF* l, unsigned char r, unsigned char g, unsigned char b) {
                // Goes to the text colour, not through the general node colour, and carries no
                // alpha; CLabel's SetColor takes a fourth value for that.
                l->setTextColor(Color3B(r, g, b));
              }>(),
    BTTF::def<"SetString", "s",
              [](LabelTTF* l, std::string_view s) { l->setString(std::string(s)); }>(),
    BTTF::def<"GetString", "->s", &LabelTTF::getString>(),
    BTTF::def<"SetStroke", "fBBB",
              [](LabelTTF* l, float size, unsigned char r, unsigned char g, unsigned char b) {
                // The script gives the size before the colour, the engine call takes the colour
                // before the size.
                l->enableStroke(Color3B(r, g, b), size);
              }>(),
    BTTF::def<"DisableStroke", "", &LabelTTF::disableStroke>(),
    BTTF::def<"SetLabelVisible", "B", &LabelTTF::setLabelVisible>(),
    BTTF::def<"GetLabel", "->CLabel", &LabelTTF::getLabel>(),
    BTTF::def<"GetTexture", "->CTexture2D", &LabelTTF::getTexture>(),
    BTTF::def<"SetBlendFunc", "II",
              [](LabelTTF* l, unsigned int src, unsigned int dst) {
                // The two factors keep the script's order, source first and destination second.
                // They are plain numbers, so exchanging them would go unnoticed by the compiler.
                l->setBlendFunc(engine::BlendFunc{src, dst});
              }>(),
    BTTF::def<"GetBlendFunc", "->II", &LabelTTF::getBlendFunc>(),
    BTTF::def<"EnableWrap", "B", &LabelTTF::enableWrap>(),
};

// Text, font and size must be given. The last four parameters have their defaults in the binding
// at the end of the file: 0, 0, 16, false. A change to the order or number of the parameters has
// to be matched there.
LabelTTF* createTTF(std::string_view text, std::string_view font, float size, float w, float h,
                    int alignment, bool lineBreakWithoutSpace) {
  // The one packed alignment is split into two arguments. With the default 16, the low bits give 0
  // (left) and 16 >> 4 gives 1 (centred vertically).
  return LabelTTF::create(std::string(text), std::string(font), size, Size(w, h),
                          hAlignOf(alignment), vAlignOf(alignment), lineBreakWithoutSpace);
}

// ---- CLabelAtlas ----------------------------------------------------------------------

const wrap::Method kAtlasMethods[] = {
    BAtlas::def<"SetString", "s",
                [](LabelAtlas* l, std::string_view s) { l->setString(std::string(s)); }>(),
    BAtlas::def<"GetString", "->s", &LabelAtlas::getString>(),
    BAtlas::def<"GetDescription", "->s", &LabelAtlas::getDescription>(),
};

// Here script and engine agree on the order, text first and character map second, unlike the
// bitmap font above.
LabelAtlas* createAtlas(std::string_view text, std::string_view charMap) {
  return LabelAtlas::create(std::string(text), std::string(charMap));
}

// ---- CLabel ---------------------------------------------------------------------------

template <bool System>
bool initTTF(Label* l, std::string_view text, std::string_view font, float size, float w, float h,
             int alignment, bool lineBreakWithoutSpace) {
  // Set ahead of the init call, so the flag is already in place when the label receives its text.
  // The init's own result is returned directly below, which leaves no later step to set it in.
  l->setLineBreakWithoutSpace(lineBreakWithoutSpace);
  // System is fixed by the method table: false for InitWithTTF, true for InitWithSystemFont. Only
  // the chosen engine call is compiled into each instance, and both take the same arguments in the
  // same order.
  if constexpr (System)
    return l->initWithSystemFont(std::string(text), std::string(font), size, Size(w, h),
                                 hAlignOf(alignment), vAlignOf(alignment));
  else
    return l->initWithTTF(std::string(text), std::string(font), size, Size(w, h),
                          hAlignOf(alignment), vAlignOf(alignment));
}

// The font file comes first here and the text second, the reverse of CLabelBMFont's constructor.
// The four trailing parameters default to 0, and alignment 0 unpacks to the first value both ways,
// not to the vertical centre that 16 gives the other init methods.
bool initBMFont(Label* l, std::string_view fnt, std::string_view text, int alignment,
                int maxLineWidth, float dx, float dy) {
  // A negative line width is raised to 0 before it becomes a float: -50 is passed as 0, 120 as
  // 120.
  return l->initWithBMFont(std::string(fnt), std::string(text), hAlignOf(alignment),
                           float(std::max(0, maxLineWidth)), engine::Vec2(dx, dy));
}

// CLabel has no plain wrap switch in this binding, so the flag is expressed through the overflow
// mode. Either value overwrites whatever overflow mode the label had before.
void enableWrap(Label* l, bool on) {
  l->setOverflow(on ? Label::Overflow::RESIZE_HEIGHT : Label::Overflow::NONE);
}

// In the signatures the letters before the bar are required and those after it optional; their
// defaults follow the function in the same order. For InitWithTTF, "ssf|ffiB->B" with 0, 0, 16,
// false means text, font and size are required, then width 0, height 0, alignment 16 and no break
// without a space. A CLabel is constructed without content, so one of the Init methods has to
// supply the font, and its boolean tells whether that worked.
const wrap::Method kLabelMethods[] = {
    BLabel::def<"GetChildrenCount", "->i", childCount>(),
    BLabel::def<"GetChildren", "->CNode...", children>(),
    BLabel::def<"InitWithTTF", "ssf|ffiB->B", initTTF<false>, 0, 0, 16, false>(),
    BLabel::def<"InitWithSystemFont", "ssf|ffiB->B", initTTF<true>, 0, 0, 16, false>(),
    BLabel::def<"InitWithBMFont", "ss|iiff->B", initBMFont, 0, 0, 0, 0>(),
    BLabel::def<"InitWithCharMap", "siii->B",
                [](Label* l, std::string_view file, int w, int h, int start) {
                  return l->initWithCharMap(std::string(file), w, h, start);
                }>(),
    BLabel::def<"InitWithPlistFile", "s->B",
                [](Label* l, std::string_view file) {
                  return l->initWithCharMapPlist(std::string(file));
                }>(),
    BLabel::def<"SetColor", "BBBB",
                [](Label* l, unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
                  // All four channels go into the text colour, alpha included.
                  l->setTextColor(Color4B(r, g, b, a));
                }>(),
    BLabel::def<"SetString", "s",
                [](Label* l, std::string_view s) { l->setString(std::string(s)); }>(),
    BLabel::def<"GetString", "->s", &Label::getString>(),
    BLabel::def<"EnableShadow", "ffBBBB",
                [](Label* l, float dx, float dy, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char a) { l->enableShadow(Color4B(r, g, b, a), Size(dx, dy)); }>(),
    BLabel::def<"EnableOutline", "iBBBB",
                [](Label* l, int size, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char a) { l->enableOutline(Color4B(r, g, b, a), size); }>(),
    BLabel::def<"EnableWrap", "B", enableWrap>(),
};

// ---- CTextFieldTTF -----------------------------------------------------------------------

// The script delegate: a counted reference to any object; each handler is
// looked up by name when it is needed. A missing or failing handler does
// not object.
class ScriptFieldDelegate : public engine::TextFieldDelegate {
 public:
  // Takes a reference of its own, so the script may drop the object after SetDelegate and the
  // handlers still find it.
  explicit ScriptFieldDelegate(PyObject* object) : object_(Py_NewRef(object)) {}
  // Giving up the last reference can run script code, so the field must let go of its delegate
  // while the interpreter lock is held.
  ~ScriptFieldDelegate() override { Py_XDECREF(object_); }

  // The result of ask is passed on unchanged: true refuses the attachment. A delegate without the
  // handler therefore lets it go ahead.
  bool onAttachWithIME(TextFieldTTF* f) override { return ask(f, "OnAttachWithIME", nullptr, 0); }
  bool onDetachWithIME(TextFieldTTF* f) override { return ask(f, "OnDetachWithIME", nullptr, 0); }
  // The handler is called with the field, the text and the length, for example (field, "ab", 2).
  // The text is passed whole and is not cut to len; true refuses the insertion.
  bool onInsertText(TextFieldTTF* f, std::string_view text, int len) override {
    return ask(f, "OnInsertText", &text, len);
  }
  // Same arguments and same meaning of the answer as for inserted text, with true refusing the
  // deletion.
  bool onDeleteBackward(TextFieldTTF* f, std::string_view text, int len) override {
    return ask(f, "OnDeleteBackward", &text, len);
  }
  // A plain notice: the handler's answer is dropped, as there is nothing left to refuse.
  void onDeleteBackwardNotify(TextFieldTTF* f) override {
    ask(f, "OnDeleteBackwardNotify", nullptr, 0);
  }
  // The four keyboard notices differ only in the handler's name; keyboard builds the same
  // arguments for each and ignores the answer.
  void onKeyboardWillShow(TextFieldTTF* f) override { keyboard(f, "OnKeyboardWillShow"); }
  void onKeyboardDidShow(TextFieldTTF* f) override { keyboard(f, "OnKeyboardDidShow"); }
  void onKeyboardWillHide(TextFieldTTF* f) override { keyboard(f, "OnKeyboardWillHide"); }
  void onKeyboardDidHide(TextFieldTTF* f) override { keyboard(f, "OnKeyboardDidHide"); }
  // This handler receives the key code alone. Unlike the others it is not told which field the key
  // belongs to.
  void onKeyPressed(TextFieldTTF*, int key) override {
    // A failed build gives null here, which call accepts and clears, so no check is needed at this
    // point.
    PyObject* args = Py_BuildValue("(i)", key);
    call("OnKeyPressed", args);
  }

 private:
  // True when the handler answered true (it refuses).
  bool call(const char* name, PyObject* args) {
    // Takes over the reference to args on every path, so callers must not release it afterwards.
    // Null means that building the arguments failed; the pending exception is cleared so that it
    // does not surface in some later, unrelated Python call.
    if (!args) {
      PyErr_Clear();
      return false;
    }
    // Looked up afresh for each event, so a script can add or replace a handler on the object
    // after SetDelegate.
    PyObject* handler = PyObject_GetAttrString(object_, name);
    // An absent handler is an ordinary case, hence the quiet clearing. Any other error raised by
    // the lookup is treated the same way.
    if (!handler) {
      PyErr_Clear();
      Py_DECREF(args);
      return false;
    }
    // The handler may run any script code, including SetDelegate on this very field, so the lines
    // after the call work on local values and do not read object_.
    PyObject* r = PyObject_Call(handler, args, nullptr);
    Py_DECREF(handler);
    Py_DECREF(args);
    // An exception inside a handler is a script error, so it goes to PythonError instead of being
    // dropped like a missing handler. The event is then allowed.
    if (!r) {
      Python::PythonError();
      return false;
    }
    // Truth is judged as Python does it: a handler that returns nothing gives None, which is false
    // and so refuses nothing. Any non-zero number or non-empty object refuses.
    int yes = PyObject_IsTrue(r);
    Py_DECREF(r);
    // The truth test itself can raise and then yields -1. This must be caught before the
    // comparison, and the exception cleared; it counts as no refusal.
    if (yes < 0) {
      PyErr_Clear();
      return false;
    }
    return yes == 1;
  }
  // Builds the arguments and leaves the rest to call. The text comes as a pointer so that null,
  // meaning an event without text, stays distinct from an empty text, which still produces the
  // three-argument form.
  bool ask(TextFieldTTF* f, const char* name, const std::string_view* text, int len) {
    // The handler gets the field's script wrapper, not the engine object. If none can be made, the
    // handler is not called and the event is allowed.
    PyObject* field = wrap::wrapperFor(f, &PY_TextFieldTTFType);
    if (!field) {
      PyErr_Clear();
      return false;
    }
    PyObject* args;
    if (text) {
      PyObject* s = wrap::textResult(*text);
      // When the text cannot be converted, args stays null with the exception still set, and call
      // clears it. The "O" format takes references of its own, which is why s and field are
      // released here after the tuple is built.
      args = s ? Py_BuildValue("(OOi)", field, s, len) : nullptr;
      // Must accept null, since s is null when the conversion failed.
      Py_XDECREF(s);
    } else {
      args = Py_BuildValue("(O)", field);
    }
    Py_DECREF(field);
    // Ownership of args passes to call, null included.
    return call(name, args);
  }
  // The keyboard's rectangle goes with its notices; the desktop has none.
  void keyboard(TextFieldTTF* f, const char* name) {
    // The wrapper is handled as in ask, but the arguments have another shape, so ask cannot be
    // used for these notices.
    PyObject* field = wrap::wrapperFor(f, &PY_TextFieldTTFType);
    if (!field) {
      PyErr_Clear();
      return;
    }
    // The nested format gives the handler two arguments, not five: the field and a tuple of four
    // zeros. The literals must stay floating point, because the "f" format reads a double from the
    // variable arguments and an integer 0 would be read wrongly.
    PyObject* args = Py_BuildValue("(O(ffff))", field, 0.0, 0.0, 0.0, 0.0);
    Py_DECREF(field);
    call(name, args);
  }
  // Owned reference, taken in the constructor and released in the destructor.
  PyObject* object_;
};

// None removes the delegate. Any other object is accepted without a check for handlers, because a
// missing one is tolerated at the time of the event. Each call makes a new delegate object that
// the field owns, even for the same script object.
void setDelegate(TextFieldTTF* f, PyObject* delegate) {
  if (delegate == Py_None)
    f->setOwnedDelegate(nullptr);
  else
    f->setOwnedDelegate(std::make_unique<ScriptFieldDelegate>(delegate));
}

const wrap::Method kFieldMethods[] = {
    BField::def<"AttachWithIME", "->B", &TextFieldTTF::attachWithIME>(),
    BField::def<"DetachWithIME", "->B", &TextFieldTTF::detachWithIME>(),
    BField::def<"GetCharCount", "->B", &TextFieldTTF::getCharCount>(),
    BField::def<"SetColor3BSpaceHolder", "BBB",
                [](TextFieldTTF* f, unsigned char r, unsigned char g, unsigned char b) {
                  // The three-channel form fills in full opacity: (10, 20, 30) becomes (10, 20,
                  // 30, 255). The four-channel method below passes the script's alpha.
                  f->setColorSpaceHolder(Color4B(r, g, b, 255));
                }>(),
    BField::def<"SetColor4BSpaceHolder", "BBBB",
                [](TextFieldTTF* f, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char a) { f->setColorSpaceHolder(Color4B(r, g, b, a)); }>(),
    BField::def<"SetTextColor", "BBBB",
                [](TextFieldTTF* f, unsigned char r, unsigned char g, unsigned char b,
                   unsigned char a) { f->setTextColor(Color4B(r, g, b, a)); }>(),
    BField::def<"SetPlaceHolder", "s",
                [](TextFieldTTF* f, std::string_view s) { f->setPlaceHolder(std::string(s)); }>(),
    BField::def<"GetPlaceHolder", "->s", &TextFieldTTF::getPlaceHolder>(),
    BField::def<"SetSecureTextEntry", "B", &TextFieldTTF::setSecureTextEntry>(),
    BField::def<"IsSecureTextEntry", "->B", &TextFieldTTF::isSecureTextEntry>(),
    BField::def<"SetDelegate", "O", setDelegate>(),
    BField::def<"SetSupportEnterChar", "B", &TextFieldTTF::setSupportEnterChar>(),
    BField::def<"GetSupportEnterChar", "->B", &TextFieldTTF::isSupportEnterChar>(),
};

// The placeholder comes first, then the font name and size. The binding gives no defaults, so all
// three are required.
TextFieldTTF* createField(std::string_view placeholder, std::string_view font, float size) {
  return TextFieldTTF::create(std::string(placeholder), std::string(font), size);
}

}  // namespace

// The script class is separate from CLabel although both hold an engine Label; the method table
// and the constructor make the difference.
RPG_BIND_CLASS(LabelBMFont, kBMFontMethods, BBMFont::init<createBMFont>);
// The four defaults belong to createTTF's last parameters: width, height, packed alignment and the
// line break flag.
RPG_BIND_CLASS(LabelTTF, kTTFMethods, BTTF::init<createTTF, 0, 0, 16, false>);
RPG_BIND_CLASS(LabelAtlas, kAtlasMethods, BAtlas::init<createAtlas>);
// The constructor takes no arguments and leaves the label empty until an Init method is called.
RPG_BIND_CLASS(Label, kLabelMethods, BLabel::init<[] { return Label::create(); }>);
RPG_BIND_CLASS(TextFieldTTF, kFieldMethods, BField::init<createField>);
