// Writes the built-in text tables (src/text/TextTables.cpp) to stdout.
//
// The GBK double-byte mapping is read from this machine's glibc iconv ("GBK"),
// one code at a time, and widened with the 83 Private Use Area codes the game's
// data relies on. The traditional/simplified pairs come from OpenCC's
// character table (TSCharacters, dumped to text by opencc_dict): a line
// "TRAD<TAB>SIMP [SIMP...]" gives one pair {TRAD, first SIMP} when both are
// single characters that GBK holds and they differ. The first candidate is
// what OpenCC's own character conversion picks.
//
// For converting back, OpenCC's simplified-to-traditional table
// (STCharacters) settles what the pair list leaves open: which of several
// traditional characters sharing a simplified one is the usual one, and which
// simplified characters usually stay as they are (面 is rarely 麵). Those
// choices are kept as a second, small list.
//
// usage: gen_text_tables TSCharacters.txt STCharacters.txt > src/text/TextTables.cpp
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& why) {
  std::fprintf(stderr, "gen_text_tables: %s\n", why.c_str());
  std::exit(1);
}

// GBK code -> UTF-16 unit, from iconv.
std::map<uint16_t, uint16_t> readIconvGbk() {
  iconv_t cd = iconv_open("UTF-16LE", "GBK");
  if (cd == (iconv_t)-1) die("iconv has no GBK");
  std::map<uint16_t, uint16_t> map;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      char in[2] = {char(lead), char(trail)};
      unsigned char out[8];
      char* ip = in;
      char* op = reinterpret_cast<char*>(out);
      size_t il = 2, ol = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) continue;
      if (sizeof out - ol != 2) die("GBK code outside the BMP");
      map[uint16_t(lead << 8 | trail)] = uint16_t(out[0] | out[1] << 8);
    }
  }
  iconv_close(cd);
  return map;
}

// Decodes a UTF-8 string into code points (the dump is well formed).
std::vector<uint32_t> decode(const std::string& s) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = cp << 6 | (s[i + k] & 0x3F);
    cps.push_back(cp);
    i += n;
  }
  return cps;
}

void printRows(const char* type, const char* name, const std::vector<uint16_t>& values, int perRow,
               const char* comment) {
  std::printf("\n// %s\n", comment);
  std::printf("extern const %s %s[] = {\n", type, name);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i % perRow == 0) std::printf("  ");
    std::printf("0x%04X,", values[i]);
    std::printf((i % perRow == size_t(perRow) - 1 || i + 1 == values.size()) ? "\n" : " ");
  }
  std::printf("};\n");
  std::printf("extern const size_t %sLength = %zu;\n", name, values.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: gen_text_tables TSCharacters.txt STCharacters.txt");
  std::map<uint16_t, uint16_t> gbk = readIconvGbk();
  const size_t iconvCount = gbk.size();
  // The Private Use Area codes of the game's GBK: two Pinyin letters and the
  // FE50-FEA0 row, in order.
  gbk[0xA8BC] = 0xE7C7;
  gbk[0xA8BF] = 0xE7C8;
  for (int c = 0xFE50; c <= 0xFEA0; ++c) gbk[uint16_t(c)] = uint16_t(0xE815 + (c - 0xFE50));
  if (gbk.size() != iconvCount + 83) die("a Private Use Area code collides with iconv's GBK");

  std::map<uint16_t, uint16_t> reverse;
  for (auto [code, unit] : gbk) {
    if (!reverse.emplace(unit, code).second) die("GBK mapping is not one to one");
  }

  // Runs of two or more consecutive codes onto consecutive units; the rest single.
  std::vector<uint16_t> singles, runs;
  size_t runCount = 0, singleCount = 0;
  for (auto it = gbk.begin(); it != gbk.end();) {
    auto end = std::next(it);
    uint16_t first = it->first, unit = it->second, last = first;
    while (end != gbk.end() && end->first == last + 1 && end->second == unit + (last + 1 - first)) {
      ++last;
      ++end;
    }
    if (last > first) {
      runs.insert(runs.end(), {first, last, unit});
      ++runCount;
    } else {
      singles.insert(singles.end(), {first, unit});
      ++singleCount;
    }
    it = end;
  }

  std::ifstream in(argv[1]);
  if (!in) die(std::string("cannot read ") + argv[1]);
  std::map<uint16_t, uint16_t> pairs;
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint32_t> trad = decode(line.substr(0, tab));
    std::string rest = line.substr(tab + 1);
    std::vector<uint32_t> simpl = decode(rest.substr(0, rest.find(' ')));
    if (trad.size() != 1 || simpl.size() != 1 || trad[0] == simpl[0]) continue;
    if (trad[0] > 0xFFFF || simpl[0] > 0xFFFF) continue;
    auto t = reverse.find(uint16_t(trad[0]));
    auto s = reverse.find(uint16_t(simpl[0]));
    if (t == reverse.end() || s == reverse.end()) continue;
    pairs.emplace(t->second, s->second);
  }
  // Simplified codes with more than one traditional code, and OpenCC's choice.
  std::map<uint16_t, std::vector<uint16_t>> tradsOf;
  for (auto [t, s] : pairs) tradsOf[s].push_back(t);
  std::ifstream st(argv[2]);
  if (!st) die(std::string("cannot read ") + argv[2]);
  std::vector<uint16_t> preferred;
  std::map<uint16_t, uint16_t> preferredOf;
  while (std::getline(st, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::vector<uint32_t> simpl = decode(line.substr(0, tab));
    std::string rest = line.substr(tab + 1);
    std::vector<uint32_t> trad = decode(rest.substr(0, rest.find(' ')));
    if (simpl.size() != 1 || trad.size() != 1 || simpl[0] > 0xFFFF || trad[0] > 0xFFFF) continue;
    auto s = reverse.find(uint16_t(simpl[0]));
    auto t = reverse.find(uint16_t(trad[0]));
    if (s == reverse.end() || t == reverse.end()) continue;
    auto shared = tradsOf.find(s->second);
    if (shared == tradsOf.end()) continue;
    // OpenCC keeps the character as it is (面 stays 面, not 麵)...
    if (t->second == s->second) {
      preferredOf[s->second] = s->second;
      continue;
    }
    // ... or names one of several.
    if (shared->second.size() < 2) continue;
    if (std::find(shared->second.begin(), shared->second.end(), t->second) == shared->second.end())
      continue;
    preferredOf[s->second] = t->second;
  }
  for (auto [s, t] : preferredOf) preferred.insert(preferred.end(), {s, t});

  std::vector<uint16_t> pairValues;
  size_t inGb2312 = 0;
  for (auto [t, s] : pairs) {
    pairValues.insert(pairValues.end(), {t, s});
    if ((t >> 8) >= 0xA1 && (t >> 8) <= 0xF7 && (t & 0xFF) > 0xA0) ++inGb2312;
  }

  std::fprintf(stderr,
               "gen_text_tables: %zu iconv GBK codes + 83 PUA = %zu; %zu singles, %zu runs; "
               "%zu OpenCC lines -> %zu pairs (%zu traditional codes in GB2312); "
               "%zu preferred traditional codes\n",
               iconvCount, gbk.size(), singleCount, runCount, lines, pairs.size(), inGb2312,
               preferredOf.size());

  std::printf("// Built-in text tables: the GBK double-byte mapping and the\n");
  std::printf("// traditional/simplified pair list. Generated by tools/text/generate.sh from\n");
  std::printf("// glibc iconv's GBK (%zu codes, plus 83 Private Use Area codes) and OpenCC's\n",
              iconvCount);
  std::printf("// TSCharacters restricted to GBK (%zu pairs). Do not edit by hand.\n",
              pairs.size());
  std::printf("#include \"src/text/TextTables.h\"\n\nnamespace text::tables {\n");
  printRows("uint16_t", "kGbkSingles", singles, 10, "{GBK code, UTF-16 unit}, sorted by code.");
  printRows("uint16_t", "kGbkRuns", runs, 9,
            "{first GBK code, last GBK code, UTF-16 unit of the first}, sorted.");
  printRows("uint16_t", "kTradSimplPairs", pairValues, 10,
            "{traditional GBK code, simplified GBK code}, sorted by the traditional code.");
  printRows("uint16_t", "kSimplTradPreferred", preferred, 10,
            "{simplified GBK code, traditional GBK code}: OpenCC's usual traditional form of a\n"
            "// simplified code of kTradSimplPairs where several share it, or the code itself\n"
            "// where it usually stays. Sorted by the simplified code.");
  std::printf("\n}  // namespace text::tables\n");
  return 0;
}
