// `rpgcore text`: the game's text conversions for a text pipeline, standard
// input to standard output: UTF-8 <-> extended GBK, and traditional <->
// simplified Chinese through the same GBK dictionary tables the game uses.
#include <cstdio>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "src/pack/InputFile.h"
#include "src/text/Encoding.h"
#include "src/text/TextTables.h"

namespace {

const char kUsage[] =
    "usage: rpgcore text MODE [--gbk] [--dict FILE]\n"
    "\n"
    "Reads standard input, writes standard output.\n"
    "\n"
    "modes:\n"
    "  utf8-to-gbk    UTF-8 to the game's extended GBK (escapes for what GBK lacks;\n"
    "                 characters neither carries are dropped)\n"
    "  gbk-to-utf8    extended GBK to UTF-8\n"
    "  trad-to-simpl  traditional to simplified Chinese, character by character\n"
    "  simpl-to-trad  simplified to traditional Chinese, character by character;\n"
    "                 where several traditional characters share one simplified\n"
    "                 form, the usual one is taken (a --dict pair overrides it)\n"
    "\n"
    "options (trad-to-simpl, simpl-to-trad):\n"
    "  --gbk          input and output are extended GBK instead of UTF-8\n"
    "  --dict FILE    more pairs after the built-in list: one \"TRAD SIMPL\" pair of\n"
    "                 UTF-8 characters per line; '#' starts a comment line\n";

constexpr const char* kName = "text";

bool readAll(std::FILE* in, std::string* out) {
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) out->append(buf, n);
  return !std::ferror(in);
}

// One character of UTF-8 text as its GBK code, or 0.
uint16_t gbkCodeOf(const std::string& utf8Char) {
  const std::string g = text::Utf8ToGbk(utf8Char);
  if (g.size() != 2 || g == utf8Char) return 0;
  const unsigned code = uint8_t(g[0]) << 8 | uint8_t(g[1]);
  return code >= 0x8140 ? uint16_t(code) : 0;
}

// Reads "TRAD SIMPL" lines into dictionary items; false with a message.
bool readDictFile(const std::string& path, std::vector<uint32_t>* items, std::string* error) {
  // GBK holds some 22,000 characters; a list of pairs far past that size
  // is not a dictionary.
  constexpr uint64_t kMaxDictFile = 16ull << 20;
  std::string text, why;
  if (!::pack::readRegularFile(path, kMaxDictFile, text, &why)) {
    *error = "cannot read " + path + ": " + why;
    return false;
  }
  std::istringstream in(text);
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const size_t gap = line.find_first_of(" \t", start);
    const size_t second = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
    const size_t end = second == std::string::npos ? second : line.find_first_of(" \t", second);
    if (second == std::string::npos) {
      *error = path + ":" + std::to_string(number) + ": expected \"TRAD SIMPL\"";
      return false;
    }
    const uint16_t t = gbkCodeOf(line.substr(start, gap - start));
    const uint16_t s =
        gbkCodeOf(line.substr(second, end == std::string::npos ? end : end - second));
    if (!t || !s) {
      *error = path + ":" + std::to_string(number) + ": both characters must be GBK characters";
      return false;
    }
    items->push_back(uint32_t(t) << 16 | s);
  }
  return true;
}

// The built-in pairs as dictionary items. Going back to traditional, the
// pairs whose traditional character is itself a GB2312 character (後, 於)
// are left out: those characters are simplified ones too; and the usual
// traditional form (OpenCC's choice, possibly the character itself) comes
// last, so it decides.
std::vector<uint32_t> builtInItems(bool toTraditional) {
  std::vector<uint32_t> items;
  for (size_t i = 0; i + 1 < text::tables::kTradSimplPairsLength; i += 2) {
    const unsigned t = text::tables::kTradSimplPairs[i], s = text::tables::kTradSimplPairs[i + 1];
    const bool tradInGb2312 = (t >> 8) >= 0xA1 && (t >> 8) <= 0xF7 && (t & 0xFF) > 0xA0;
    if (toTraditional && tradInGb2312) continue;
    items.push_back(uint32_t(t) << 16 | s);
  }
  if (toTraditional) {
    for (size_t i = 0; i + 1 < text::tables::kSimplTradPreferredLength; i += 2) {
      const unsigned s = text::tables::kSimplTradPreferred[i],
                     t = text::tables::kSimplTradPreferred[i + 1];
      items.push_back(uint32_t(t) << 16 | s);
    }
  }
  return items;
}

// Converts UTF-8 character by character through a GBK dictionary table; what
// GBK does not hold, and malformed bytes, pass unchanged.
std::string convertUtf8(const std::string& in, bool toTraditional) {
  const uint32_t* t2s = text::getTrad2SimplDict();
  const uint16_t* s2t = text::getSimpl2TradDict();
  std::string out;
  out.reserve(in.size());
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    const unsigned b = p[i];
    size_t len = 1;
    unsigned u = b;
    if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
      len = 2;
      u = (b & 0x1F) << 6 | (p[i + 1] & 0x3F);
    } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 &&
               (p[i + 2] & 0xC0) == 0x80) {
      len = 3;
      u = (b & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
    }
    const uint16_t code = len > 1 && u >= 0x80 ? text::utf16ToGbk(uint16_t(u)) : 0;
    if (code) {
      const unsigned e = toTraditional ? s2t[code - 0x8000] : t2s[code - 0x8000];
      const uint16_t mapped = uint16_t((e & 0xFF) << 8 | ((e >> 8) & 0xFF));
      const uint16_t v = text::gbkToUtf16(mapped);
      if (v >= 0x800) {
        out += char(0xE0 | (v >> 12));
        out += char(0x80 | ((v >> 6) & 0x3F));
        out += char(0x80 | (v & 0x3F));
        i += len;
        continue;
      }
    }
    out.append(in, i, len);
    i += len;
  }
  return out;
}

bool convertWhole(const std::string& in, bool toGbk, std::string* out) {
  out->clear();
  if (in.empty()) return true;
  try {
    out->resize(toGbk ? in.size() + 1 : text::gbkToUtf8Capacity(in.size()));
  } catch (const std::exception&) {
    return false;
  }
  size_t n = 0;
  const int rc = toGbk ? text::utf8_to_gbk(in.data(), in.size(), out->data(), out->size(), &n)
                       : text::gbk_to_utf8(in.data(), in.size(), out->data(), out->size(), &n);
  out->resize(rc == 0 ? n : 0);
  return rc == 0;
}

int runText(int argc, char** argv) {
  if (argc < 2) return cli::usageError(kName, "missing MODE (see rpgcore text --help)");
  const std::string mode = argv[1];
  bool gbk = false;
  std::string dictPath;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--gbk") {
      gbk = true;
    } else if (arg == "--dict" && i + 1 < argc) {
      dictPath = argv[++i];
    } else {
      return cli::usageError(kName, "unexpected argument '" + arg + "'");
    }
  }
  const bool chinese = mode == "trad-to-simpl" || mode == "simpl-to-trad";
  if (!chinese && mode != "utf8-to-gbk" && mode != "gbk-to-utf8") {
    return cli::usageError(kName, "unknown mode '" + mode + "'");
  }
  if (!chinese && (gbk || !dictPath.empty())) {
    return cli::usageError(kName, "--gbk and --dict go with trad-to-simpl and simpl-to-trad");
  }

  std::vector<uint32_t> items;
  const bool toTraditional = mode == "simpl-to-trad";
  if (chinese) {
    items = builtInItems(toTraditional);
    std::string error;
    if (!dictPath.empty() && !readDictFile(dictPath, &items, &error)) {
      return cli::usageError(kName, error);
    }
  }

  std::string input;
  if (!readAll(stdin, &input)) return cli::failure(kName, "cannot read standard input");

  std::string output;
  if (mode == "utf8-to-gbk" || mode == "gbk-to-utf8") {
    // The conversion itself, byte for byte: unlike the script functions, a
    // file whose characters are all dropped gives an empty output rather
    // than itself, and zero bytes do not end it.
    if (!convertWhole(input, mode == "utf8-to-gbk", &output)) {
      return cli::failure(kName, "input too big to convert in memory");
    }
  } else {
    text::str_normalize_init();
    text::AddTrad2SimplDict(items);
    output = std::move(input);
    if (!gbk) {
      output = convertUtf8(output, toTraditional);
    } else if (toTraditional) {
      text::Simpl2Trad(output);
    } else {
      text::Trad2Simpl(output, text::kNormalizeTradSimpl);
    }
  }
  if (std::fwrite(output.data(), 1, output.size(), stdout) != output.size() ||
      std::fflush(stdout)) {
    return cli::failure(kName, "cannot write standard output");
  }
  return 0;
}

const cli::Register kRegister(
    {kName, "UTF-8 / GBK and traditional / simplified conversion, stdin to stdout", kUsage,
     runText});

}  // namespace
