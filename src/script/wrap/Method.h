// Typed method rows: a bound method declared once, with its script name, its
// documented signature and the C++ function it calls.
//
//   B::def<"SetPos", "ff", [](Node* n, float x, float y) { n->setPosition(x, y); }>()
//   B::def<"IsVisible", "->B", &Node::isVisible>()
//   B::def<"AddChild", "O|iI", addChild, 0, -1>()          // defaults of the optional ones
//   B::def<"GetChildByTag", "i->CNode", &Node::getChildByTag>()
//   B::defAs<"GetParent", "getParent", "->CNode", parentOf>()  // other name in warnings
//   B::staticDef<"GetInstance", "->CDirector", &Director::getInstance>()
//   B::kwDef<"SetHSL", "B|iii", ",hue,saturation,bright", setHSL, 0, 0, 0>()
//       // also by keyword: one name per argument, comma-separated; an empty
//       // name is positional only
//
// The signature is the documented argument format, then "->" and the result
// when there is one. From it follow at compile time:
// - the calling convention (no arguments: METH_NOARGS, else METH_VARARGS;
//   static rows add METH_STATIC, keyword rows METH_KEYWORDS);
// - the C slot of every argument, which must match the callee's parameter:
//   "i" int, "I" unsigned, "f" float, "d" double, "B" unsigned char or bool,
//   "O" PyObject*, an engine object T* (checked: None and dead wrappers give
//   null, a wrong kind raises TypeError), Required<T> (as T*, and null raises
//   TypeError), "s" const char* (str only, as the interpreter parses it) or
//   std::string_view / CText (str or bytes, see Args.h), "s#" string_view;
// - the result: none (the callee returns void: None; or PyObject*: passed on,
//   null meaning an exception is set), "B" (bool: 0 or 1; a count: the
//   number), "i", "I", "f", "s" (text), "y" (bytes), several letters (a
//   tuple, from the callee's Vec2, Size, Rect, colour, std::tuple...), or a
//   class name ("CNode": the object's wrapper by find-or-create, entrusted;
//   "new CSprite": a new wrapper the script owns, entrust 0).
// Parsing stays on PyArg_ParseTuple (PyArg_ParseTupleAndKeywords for keyword
// rows), so conversions and messages are exactly the interpreter's. The row's
// first step is the dead-wrapper check: a wrapper without engine object
// writes "Warning: %s %s failed( %p is inexistence )" with the class's native
// name and the row's warning name, and the method returns None before any
// argument is read.
//
// A callee takes the engine object first (a member function, or a function
// whose first parameter is the class's object pointer; Self<T> when it also
// needs the wrapper), then one parameter per argument. Static rows take the
// arguments only. Rows for methods that must see the raw tuple use raw().
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "src/script/wrap/Args.h"
#include "src/script/wrap/Values.h"
#include "src/script/wrap/Wrapper.h"

namespace wrap {

// A string usable as a template argument: names and signatures of rows.
template <size_t N>
struct Lit {
  char s[N]{};
  constexpr Lit(const char (&a)[N]) {
    for (size_t i = 0; i < N; ++i) s[i] = a[i];
  }
  constexpr std::string_view view() const { return {s, N - 1}; }
};

// The default of an optional object argument: None.
struct NoneArg {};
inline constexpr NoneArg none{};

// A fractional default of a float argument: wrap::Ratio<5, 2>{} is 2.5.
// Whole-number defaults are plain integers. (Floating-point template
// arguments are refused: clang, which builds the fuzz targets, has none.)
template <long long N, long long D = 1>
struct Ratio {
  static constexpr double value = static_cast<double>(N) / static_cast<double>(D);
};

// One record of a class's own method table: the interpreter's definition and
// what `rpgcore api` shows of it.
struct Method {
  PyMethodDef def;
  const char* args;      // documented argument format ("" none)
  const char* result;    // documented result ("" when it returns None or any object)
  const char* warnName;  // name in the dead-wrapper warning; null: no self check
  bool isStatic;
  bool anyResult;     // returns some object the row does not name (see `result`)
  const char* parse;  // the argument parser's own format (text taken as str or bytes: "O&")
  const char* keywords = nullptr;  // keyword rows: the names, comma-separated ("" positional)
};

// The engine object and its wrapper, for callees that need both.
template <class T>
struct Self {
  T* object;
  PyObject* wrapper;
  T* operator->() const { return object; }
};

namespace detail {

// ---- signatures -------------------------------------------------------------
//
// Plain loops rather than string_view's find/compare: those compare pointers
// into the signature with null, which GCC does not accept in a constant
// expression when the sanitizers instrument the build.

constexpr bool contains(std::string_view set, char c) {
  for (char x : set)
    if (x == c) return true;
  return false;
}
constexpr bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
constexpr bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && same(s.substr(0, prefix.size()), prefix);
}
constexpr bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && same(s.substr(s.size() - suffix.size()), suffix);
}
constexpr size_t arrow(std::string_view sig) {
  for (size_t i = 0; i + 1 < sig.size(); ++i)
    if (sig[i] == '-' && sig[i + 1] == '>') return i;
  return std::string_view::npos;
}
constexpr std::string_view argsOf(std::string_view sig) {
  return arrow(sig) == std::string_view::npos ? sig : sig.substr(0, arrow(sig));
}
constexpr std::string_view resultOf(std::string_view sig) {
  return arrow(sig) == std::string_view::npos ? std::string_view{} : sig.substr(arrow(sig) + 2);
}

struct Token {
  char letter = 0;
  bool sized = false;     // "s#" and friends
  bool optional = false;  // after "|"
};

constexpr bool isLetter(char c) { return contains("iIfdBbhHlkLKpOszy", c); }

// Number of arguments a format takes; -1 when the format holds anything but
// the letters above, "#" after s/z/y, and one "|".
constexpr int tokenCount(std::string_view f) {
  int n = 0;
  bool bar = false;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '|') {
      if (bar) return -1;
      bar = true;
    } else if (c == '#') {
      if (i == 0 || !contains("szy", f[i - 1])) return -1;
    } else if (isLetter(c)) {
      ++n;
    } else {
      return -1;
    }
  }
  return n;
}

constexpr Token tokenAt(std::string_view f, int index) {
  int n = -1;
  bool bar = false;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '|') {
      bar = true;
      continue;
    }
    if (c == '#') continue;
    if (++n == index) return Token{c, i + 1 < f.size() && f[i + 1] == '#', bar};
  }
  return Token{};
}

constexpr int optionalCount(std::string_view f) {
  int n = 0;
  for (int i = 0; i < tokenCount(f); ++i) n += tokenAt(f, i).optional ? 1 : 0;
  return n;
}

// ---- callees ----------------------------------------------------------------

template <class... P>
struct List {
  static constexpr size_t size = sizeof...(P);
  template <size_t I>
  using at = std::tuple_element_t<I, std::tuple<P...>>;
};

template <class F>
struct Callee;
template <class R, class... P>
struct Callee<R (*)(P...)> {
  using Result = R;
  using Params = List<P...>;
  static constexpr bool member = false;
};
template <class R, class C, class... P>
struct Callee<R (C::*)(P...)> {
  using Result = R;
  using Params = List<P...>;
  using Class = C;
  static constexpr bool member = true;
};
template <class R, class C, class... P>
struct Callee<R (C::*)(P...) const> : Callee<R (C::*)(P...)> {};
template <class R, class C, class... P>
struct Callee<R (C::*)(P...) noexcept> : Callee<R (C::*)(P...)> {};
template <class R, class C, class... P>
struct Callee<R (C::*)(P...) const noexcept> : Callee<R (C::*)(P...)> {};
template <class R, class... P>
struct Callee<R (*)(P...) noexcept> : Callee<R (*)(P...)> {};
// A lambda: its call operator, seen as a plain function.
template <class F>
requires requires { &F::operator(); }
struct Callee<F> {
  using Op = Callee<decltype(&F::operator())>;
  using Result = typename Op::Result;
  using Params = typename Op::Params;
  static constexpr bool member = false;
};

// The parameters that stand for script arguments (the object dropped).
template <class Params, size_t Skip, class Seq = std::make_index_sequence<Params::size - Skip>>
struct Drop;
template <class Params, size_t Skip, size_t... I>
struct Drop<Params, Skip, std::index_sequence<I...>> {
  using type = List<typename Params::template at<I + Skip>...>;
};

template <class T>
struct IsSelf : std::false_type {};
template <class T>
struct IsSelf<Self<T>> : std::true_type {};
template <class T>
struct IsRequired : std::false_type {};
template <class T>
struct IsRequired<Required<T>> : std::true_type {
  using object = T;
};

// ---- argument slots -----------------------------------------------------------

template <char L>
struct Number;
template <>
struct Number<'i'> {
  using type = int;
};
template <>
struct Number<'I'> {
  using type = unsigned int;
};
template <>
struct Number<'f'> {
  using type = float;
};
template <>
struct Number<'d'> {
  using type = double;
};
template <>
struct Number<'B'> {
  using type = unsigned char;
};
template <>
struct Number<'b'> {
  using type = unsigned char;
};
template <>
struct Number<'h'> {
  using type = short;
};
template <>
struct Number<'H'> {
  using type = unsigned short;
};
template <>
struct Number<'l'> {
  using type = long;
};
template <>
struct Number<'k'> {
  using type = unsigned long;
};
template <>
struct Number<'L'> {
  using type = long long;
};
template <>
struct Number<'K'> {
  using type = unsigned long long;
};
template <>
struct Number<'p'> {
  using type = int;
};

struct Sized {
  const char* data = nullptr;
  Py_ssize_t size = 0;
};

template <class T>
constexpr bool kIsEngineObject =
    std::is_pointer_v<T>&& std::is_base_of_v<engine::Ref, std::remove_pointer_t<T>>;

// What the argument parser fills for one argument, and how it becomes the
// callee's parameter P. `ok` is false for a parameter type the letter cannot
// give: the row then fails to compile with a message naming both.
template <Token K, class P, class V = std::remove_cvref_t<P>>
struct Slot {
  static constexpr bool ok = false;
};

// Numbers: the letter's own type; "B" and "p" may also be taken as bool.
template <Token K, class P, class V>
requires(K.letter != 'O' && K.letter != 's' && K.letter != 'z' && K.letter != 'y' &&
         (std::is_same_v<V, typename Number<K.letter>::type> ||
          (std::is_same_v<V, bool> && (K.letter == 'B' || K.letter == 'p')))) struct Slot<K, P, V> {
  static constexpr bool ok = true;
  using Storage = typename Number<K.letter>::type;
  using Param = V;
  static constexpr char piece[] = {K.letter, 0};
  static auto pointers(Storage& s) { return std::make_tuple(&s); }
  static bool take(Storage& s, Param& out, const char*) {
    if constexpr (std::is_same_v<V, bool>)
      out = s != 0;
    else
      out = s;
    return true;
  }
  template <auto D>
  static void fill(Storage& s) {
    using T = std::remove_cvref_t<decltype(D)>;
    static_assert(!std::is_floating_point_v<T>,
                  "write a float default as an integer or wrap::Ratio<N, D>{}");
    if constexpr (requires { T::value; })
      s = static_cast<Storage>(T::value);
    else
      s = static_cast<Storage>(D);
  }
};

// Objects.
template <Token K, class P, class V>
requires(K.letter == 'O' && (std::is_same_v<V, PyObject*> || kIsEngineObject<V> ||
                             IsRequired<V>::value)) struct Slot<K, P, V> {
  static constexpr bool ok = true;
  using Storage = PyObject*;
  using Param = V;
  static constexpr char piece[] = "O";
  static auto pointers(Storage& s) { return std::make_tuple(&s); }
  static bool take(Storage& s, Param& out, const char* method) {
    if constexpr (std::is_same_v<V, PyObject*>) {
      out = s;
      return true;
    } else if constexpr (kIsEngineObject<V>) {
      using T = std::remove_pointer_t<V>;
      static_assert(kArgName<T> != nullptr, "name this object kind for errors: wrap::kArgName<T>");
      return argAs<T>(s, &out, kArgName<T>);
    } else {
      using T = typename IsRequired<V>::object;
      static_assert(kArgName<T> != nullptr, "name this object kind for errors: wrap::kArgName<T>");
      if (!argAs<T>(s, &out.object, kArgName<T>)) return false;
      if (!out.object) {
        failRequired(method, kArgName<T>);
        return false;
      }
      return true;
    }
  }
  template <auto D>
  static void fill(Storage& s) {
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(D)>, NoneArg>,
                  "an optional object defaults to wrap::none");
    s = Py_None;
  }
};

// Text as the interpreter parses it: str only, into a C string.
template <Token K, class P, class V>
requires((K.letter == 's' || K.letter == 'z' || K.letter == 'y') && !K.sized &&
         std::is_same_v<V, const char*>) struct Slot<K, P, V> {
  static constexpr bool ok = true;
  using Storage = const char*;
  using Param = V;
  static constexpr char piece[] = {K.letter, 0};
  static auto pointers(Storage& s) { return std::make_tuple(&s); }
  static bool take(Storage& s, Param& out, const char*) {
    out = s;
    return true;
  }
  template <auto D>
  static void fill(Storage& s) {
    s = D.s;
  }
};

// Text taken as str or bytes (Args.h).
template <Token K, class P, class V>
requires(K.letter == 's' && !K.sized &&
         (std::is_same_v<V, std::string_view> || std::is_same_v<V, CText> ||
          std::is_same_v<V, std::string>)) struct Slot<K, P, V> {
  static constexpr bool ok = true;
  using Storage = TextArg;
  using Param = V;
  static constexpr char piece[] = "O&";
  static auto pointers(Storage& s) { return std::make_tuple(&textArg, &s); }
  static bool take(Storage& s, Param& out, const char*) {
    if constexpr (std::is_same_v<V, CText>)
      out = CText{s.c_str()};
    else
      out = V(s.view());
    return true;
  }
};

// Text with its length ("s#"): bytes-like data with zero bytes allowed.
template <Token K, class P, class V>
requires(K.sized&& std::is_same_v<V, std::string_view>) struct Slot<K, P, V> {
  static constexpr bool ok = true;
  using Storage = Sized;
  using Param = V;
  static constexpr char piece[] = {K.letter, '#', 0};
  static auto pointers(Storage& s) { return std::make_tuple(&s.data, &s.size); }
  static bool take(Storage& s, Param& out, const char*) {
    out = std::string_view(s.data ? s.data : "", static_cast<size_t>(s.size));
    return true;
  }
};

// The parser's format for the slots: their pieces, "|" before the first
// optional one.
template <class Args, class Slots, class Seq>
struct Format;
template <class Args, class... S, size_t... I>
struct Format<Args, List<S...>, std::index_sequence<I...>> {
  static constexpr size_t length =
      (0 + ... + (sizeof(S::piece) - 1)) + (optionalCount(Args::value) > 0 ? 1 : 0);
  static constexpr std::array<char, length + 1> value = [] {
    std::array<char, length + 1> out{};
    size_t at = 0;
    auto put = [&](const char* piece, bool optional, bool& barred) {
      if (optional && !barred) {
        out[at++] = '|';
        barred = true;
      }
      for (const char* p = piece; *p; ++p) out[at++] = *p;
    };
    bool barred = false;
    (put(S::piece, tokenAt(Args::value, static_cast<int>(I)).optional, barred), ...);
    (void)put, (void)barred;
    return out;
  }();
};

// ---- results --------------------------------------------------------------------

template <char L, class V>
PyObject* one(const V& v) {
  if constexpr (L == 'B' || L == 'i' || L == 'h' || L == 'b' || L == 'l') {
    if constexpr (std::is_same_v<V, bool>)
      return yesNo(v);
    else
      return PyLong_FromLong(static_cast<long>(v));
  } else if constexpr (L == 'I' || L == 'H' || L == 'k') {
    return PyLong_FromUnsignedLong(static_cast<unsigned long>(v));
  } else if constexpr (L == 'L') {
    return PyLong_FromLongLong(static_cast<long long>(v));
  } else if constexpr (L == 'K') {
    return PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v));
  } else if constexpr (L == 'f' || L == 'd') {
    return PyFloat_FromDouble(static_cast<double>(v));
  } else if constexpr (L == 's') {
    if constexpr (std::is_convertible_v<V, const char*>)
      return textOrNone(v);
    else
      return textResult(std::string_view(v));
  } else if constexpr (L == 'y') {
    return bytesResult(std::string_view(v));
  } else if constexpr (L == 'O') {
    static_assert(std::is_same_v<V, PyObject*>, "an O result is a new reference");
    return v;
  } else {
    static_assert(L == 0, "unknown result letter");
    return nullptr;
  }
}

template <size_t N>
struct Letters {
  char c[N];
};

template <Letters L, class Tuple, size_t... I>
PyObject* tupleOf(const Tuple& t, std::index_sequence<I...>) {
  PyObject* items[] = {one<L.c[I]>(std::get<I>(t))...};
  PyObject* tuple = nullptr;
  for (PyObject* item : items) {
    if (!item) goto fail;
  }
  tuple = PyTuple_New(sizeof...(I));
  if (!tuple) goto fail;
  for (size_t i = 0; i < sizeof...(I); ++i)
    PyTuple_SET_ITEM(tuple, static_cast<Py_ssize_t>(i), items[i]);
  return tuple;
fail:
  for (PyObject* item : items) Py_XDECREF(item);
  return nullptr;
}

}  // namespace detail

namespace detail {

constexpr size_t countNames(std::string_view names) {
  size_t n = 1;
  for (char c : names) n += c == ',' ? 1 : 0;
  return n;
}

// The names of a keyword row as the interpreter's keyword parser wants them:
// a null-terminated array of zero-terminated names.
template <Lit Names>
struct KeywordList {
  static constexpr size_t count = countNames(Names.view());
  static constexpr auto text = [] {
    std::array<char, sizeof(Names.s)> out{};
    for (size_t i = 0; i < sizeof(Names.s); ++i) out[i] = Names.s[i] == ',' ? 0 : Names.s[i];
    return out;
  }();
  static char** get() {
    static const std::array<const char*, count + 1> list = [] {
      std::array<const char*, count + 1> out{};
      const char* p = text.data();
      for (size_t i = 0; i < count; ++i) {
        out[i] = p;
        while (*p) ++p;
        ++p;
      }
      return out;
    }();
    // The parser takes char** but only reads the names.
    return const_cast<char**>(list.data());
  }
};

}  // namespace detail

// Parses an argument tuple with format A::value into the parameters `Params`
// (defaults D for the optional ones). Each slot's storage lives in `Storage`
// for as long as the parameters are used (text views point into it).
template <class A, class Params, auto... D>
struct Parse {
  static constexpr int n = detail::tokenCount(A::value);
  static_assert(n >= 0, "bad argument format in a row");
  static_assert(n == static_cast<int>(Params::size),
                "the callee's parameters do not match the row's argument format");
  static_assert(sizeof...(D) == static_cast<size_t>(detail::optionalCount(A::value)),
                "give one default per optional argument of the row");
  using Seq = std::make_index_sequence<static_cast<size_t>(n)>;

  template <size_t... I>
  static auto slots(std::index_sequence<I...>)
      -> detail::List<detail::Slot<detail::tokenAt(A::value, static_cast<int>(I)),
                                   typename Params::template at<I>>...>;
  using Slots = decltype(slots(Seq{}));

  template <size_t... I>
  static constexpr bool allOk(std::index_sequence<I...>) {
    return (true && ... && Slots::template at<I>::ok);
  }
  static_assert(allOk(Seq{}), "a parameter type of the callee cannot take its format letter");

  template <size_t... I>
  static auto storageOf(std::index_sequence<I...>)
      -> std::tuple<typename Slots::template at<I>::Storage...>;
  template <size_t... I>
  static auto paramsOf(std::index_sequence<I...>)
      -> std::tuple<typename Slots::template at<I>::Param...>;
  using Storage = decltype(storageOf(Seq{}));
  using Values = decltype(paramsOf(Seq{}));

  // The parser's format string.
  static const char* format() { return formatOf(Seq{}); }

  // False with an exception set when the arguments do not parse or convert.
  // With `keywords` (a null-terminated list of names) arguments may also come
  // by keyword.
  static bool run(PyObject* args, Storage& storage, Values& values, const char* name,
                  PyObject* kwargs = nullptr, char** keywords = nullptr) {
    return run(args, kwargs, keywords, storage, values, name, Seq{});
  }

 private:
  template <size_t... I>
  static const char* formatOf(std::index_sequence<I...>) {
    return detail::Format<A, Slots, std::index_sequence<I...>>::value.data();
  }
  template <size_t... I>
  static bool run(PyObject* args, PyObject* kwargs, char** keywords, Storage& storage,
                  Values& values, const char* name, std::index_sequence<I...>) {
    if constexpr (sizeof...(I) > 0) {
      fill<n - static_cast<int>(sizeof...(D)), D...>(storage);
      using F = detail::Format<A, Slots, std::index_sequence<I...>>;
      auto pointers = std::tuple_cat(Slots::template at<I>::pointers(std::get<I>(storage))...);
      int parsed = std::apply(
          [&](auto... p) {
            return keywords
                       ? PyArg_ParseTupleAndKeywords(args, kwargs, F::value.data(), keywords, p...)
                       : PyArg_ParseTuple(args, F::value.data(), p...);
          },
          pointers);
      if (!parsed) return false;
      return (true && ... &&
              Slots::template at<I>::take(std::get<I>(storage), std::get<I>(values), name));
    } else {
      (void)args, (void)kwargs, (void)keywords, (void)storage, (void)values, (void)name;
      return true;
    }
  }
  template <int At, auto D0, auto... Rest>
  static void fill(Storage& storage) {
    Slots::template at<static_cast<size_t>(At)>::template fill<D0>(std::get<At>(storage));
    if constexpr (sizeof...(Rest) > 0) fill<At + 1, Rest...>(storage);
  }
  template <int At>
  static void fill(Storage&) {}
};

template <Lit Sig>
struct ArgsText {
  static constexpr std::string_view value = detail::argsOf(Sig.view());
};
template <Lit Sig>
struct ResultText {
  static constexpr std::string_view value = detail::resultOf(Sig.view());
};

// Binds rows to one class. Cls supplies the class's native type (Native), its
// native name for warnings (nativeName), its constructor format (ctor: a
// string_view; ctorNone when no arguments are read), and the script types of
// object results (isClassName, scriptType<Sig>(), entrustOf<Sig>()); see
// src/script/catalogue/Catalogue.h.
template <class Cls>
struct Rows {
  template <Lit Name, Lit Sig, auto Fn, auto... D>
  static Method def() {
    return make<Name, Name, Sig, Fn, false, D...>();
  }
  template <Lit Name, Lit Warn, Lit Sig, auto Fn, auto... D>
  static Method defAs() {
    return make<Name, Warn, Sig, Fn, false, D...>();
  }
  template <Lit Name, Lit Sig, auto Fn, auto... D>
  static Method staticDef() {
    return make<Name, Name, Sig, Fn, true, D...>();
  }
  // A method that also takes its arguments by keyword. `Names` gives one name
  // per argument of the signature, comma-separated; an empty name is taken
  // by position only (",hue,saturation,bright": the first is positional).
  template <Lit Name, Lit Sig, Lit Names, auto Fn, auto... D>
  static Method kwDef() {
    using S = Strings<Sig>;
    static_assert(!S::a.empty(), "a keyword row takes arguments");
    static_assert(detail::countNames(Names.view()) == static_cast<size_t>(detail::tokenCount(S::a)),
                  "give one keyword name per argument of the row");
    Method m = make<Name, Name, Sig, Fn, false, D...>();
    m.def.ml_meth = reinterpret_cast<PyCFunction>(
        reinterpret_cast<void (*)()>(&callKw<Name, Sig, Names, Fn, D...>));
    m.def.ml_flags = METH_VARARGS | METH_KEYWORDS;
    m.keywords = Names.s;
    return m;
  }
  // A method that reads its own arguments: fn(self, args) -> new reference.
  // No self check is made for it; `Sig` is what `rpgcore api` shows (no
  // result: it returns None).
  template <Lit Name, Lit Sig, PyObject* (*Fn)(PyObject*, PyObject*)>
  static Method raw() {
    using S = Strings<Sig>;
    return Method{{Name.s, Fn, S::a.empty() ? METH_NOARGS : METH_VARARGS, ""},
                  S::args.data(),
                  S::result.data(),
                  nullptr,
                  false,
                  false,
                  S::args.data()};
  }

  // The initialisation slot: parses the class's constructor format into Fn's
  // parameters (defaults D for the optional ones) and links the engine object
  // Fn creates (autoreleased; null leaves the wrapper empty). A parse failure
  // prints the parse error, clears it and raises Exception(native name).
  template <auto Fn, auto... D>
  static int init(PyObject* self, PyObject* args, PyObject*) {
    using C = detail::Callee<std::remove_cv_t<decltype(Fn)>>;
    if constexpr (Cls::ctorNone) {
      static_assert(C::Params::size == 0, "a class that reads no arguments has a creator without");
      return initLink(self, Fn());
    } else {
      using P = Parse<CtorText, typename C::Params, D...>;
      typename P::Storage storage{};
      typename P::Values values{};
      if (!P::run(args, storage, values, Cls::nativeName)) return constructorError(Cls::nativeName);
      return initLink(self, std::apply(Fn, values));
    }
  }

 private:
  struct CtorText {
    static constexpr std::string_view value = Cls::ctor;
  };

  template <Lit Sig>
  struct Strings {
    static constexpr std::string_view a = detail::argsOf(Sig.view());
    static constexpr std::string_view r = detail::resultOf(Sig.view());
    static constexpr auto args = [] {
      std::array<char, a.size() + 1> out{};
      for (size_t i = 0; i < a.size(); ++i) out[i] = a[i];
      return out;
    }();
    static constexpr auto result = [] {
      std::array<char, r.size() + 1> out{};
      for (size_t i = 0; i < r.size(); ++i) out[i] = r[i];
      return out;
    }();
  };

  template <Lit Name, Lit Warn, Lit Sig, auto Fn, bool Static, auto... D>
  static Method make() {
    using S = Strings<Sig>;
    static_assert(detail::tokenCount(S::a) >= 0, "bad argument format in a method row");
    constexpr int flags = (S::a.empty() ? METH_NOARGS : METH_VARARGS) | (Static ? METH_STATIC : 0);
    using Sh = Shape<Fn, Static>;
    using P = Parse<ArgsText<Sig>, typename Sh::Params, D...>;
    return Method{{Name.s, &call<Name, Warn, Sig, Fn, Static, D...>, flags, ""},
                  S::args.data(),
                  S::result.data(),
                  Static ? nullptr : Warn.s,
                  Static,
                  S::r.empty() && !std::is_void_v<typename Sh::C::Result>,
                  P::format()};
  }

  // The callee's view: which parameters are script arguments, and how the
  // object is passed.
  template <auto Fn, bool Static>
  struct Shape {
    using C = detail::Callee<std::remove_cv_t<decltype(Fn)>>;
    using P = typename C::Params;
    static constexpr bool member = C::member;
    static constexpr bool selfArg = [] {
      if constexpr (!Static && !member && P::size > 0)
        return detail::IsSelf<std::remove_cvref_t<typename P::template at<0>>>::value;
      else
        return false;
    }();
    static_assert(Static || member || P::size > 0,
                  "an instance row's callee takes the object first (or is a member function)");
    static constexpr size_t skip = (Static || member) ? 0 : 1;
    using Params = typename detail::Drop<P, skip>::type;
  };

  template <Lit Name, Lit Warn, Lit Sig, auto Fn, bool Static, auto... D>
  static PyObject* call(PyObject* self, PyObject* args) {
    using T = typename Cls::Native;
    using Sh = Shape<Fn, Static>;
    using P = Parse<ArgsText<Sig>, typename Sh::Params, D...>;
    T* object = nullptr;
    if constexpr (!Static) {
      object = selfAs<T>(self, Cls::nativeName, Warn.s);
      if (!object) Py_RETURN_NONE;
    }
    typename P::Storage storage{};
    typename P::Values values{};
    if (!P::run(args, storage, values, Name.s)) return nullptr;
    return finish<Sig, Fn, Static>(self, object, values);
  }

  template <Lit Name, Lit Sig, Lit Names, auto Fn, auto... D>
  static PyObject* callKw(PyObject* self, PyObject* args, PyObject* kwargs) {
    using T = typename Cls::Native;
    using Sh = Shape<Fn, false>;
    using P = Parse<ArgsText<Sig>, typename Sh::Params, D...>;
    T* object = selfAs<T>(self, Cls::nativeName, Name.s);
    if (!object) Py_RETURN_NONE;
    typename P::Storage storage{};
    typename P::Values values{};
    if (!P::run(args, storage, values, Name.s, kwargs, detail::KeywordList<Names>::get()))
      return nullptr;
    return finish<Sig, Fn, false>(self, object, values);
  }

  template <Lit Sig, auto Fn, bool Static, class T, class Values>
  static PyObject* finish(PyObject* self, T* object, Values& values) {
    using Sh = Shape<Fn, Static>;
    using R = typename Sh::C::Result;
    auto run = [&]() -> decltype(auto) {
      return std::apply(
          [&](auto&... p) -> decltype(auto) {
            if constexpr (Static)
              return std::invoke(Fn, p...);
            else if constexpr (Sh::selfArg)
              return std::invoke(
                  Fn, std::remove_cvref_t<typename Sh::P::template at<0>>{object, self}, p...);
            else
              return std::invoke(Fn, object, p...);
          },
          values);
    };
    if constexpr (std::is_void_v<R>) {
      static_assert(detail::resultOf(Sig.view()).empty(),
                    "the row declares a result but the callee returns nothing");
      run();
      Py_RETURN_NONE;
    } else {
      return result<Sig>(run());
    }
  }

  template <Lit Sig, class V>
  static PyObject* result(V&& value) {
    using R = ResultText<Sig>;
    using D = std::remove_cvref_t<V>;
    if constexpr (std::is_same_v<D, PyObject*>) {
      return value;  // made by the callee; the row's result documents it
    } else if constexpr (R::value.empty()) {
      static_assert(std::is_same_v<D, PyObject*>,
                    "declare the result in the row (\"->...\"), or return a new reference");
      return value;
    } else if constexpr (Cls::isClassName(R::value)) {
      static_assert(detail::kIsEngineObject<D>, "a class result needs an engine object pointer");
      return wrapperFor(value, Cls::template scriptType<Sig>(), Cls::template entrustOf<Sig>());
    } else if constexpr (R::value.size() == 1) {
      return detail::one<R::value[0]>(value);
    } else {
      constexpr size_t n = R::value.size();
      constexpr auto letters = [] {
        detail::Letters<n> l{};
        for (size_t i = 0; i < n; ++i) l.c[i] = R::value[i];
        return l;
      }();
      auto fields = fieldsOf(value);
      static_assert(std::tuple_size_v<std::remove_cvref_t<decltype(fields)>> == n,
                    "the result value has another number of fields than the row's letters");
      return detail::tupleOf<letters>(fields, std::make_index_sequence<n>{});
    }
  }
};

}  // namespace wrap
