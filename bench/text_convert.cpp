// Text conversion throughput beside its peers, in one run:
//   UTF-8 -> GBK and GBK -> UTF-8 on 10 MB of mixed Chinese and ASCII text,
//   beside glibc's iconv (GBK);
//   traditional -> simplified on 10 MB of traditional text, beside OpenCC's
//   character conversion (TSCharacters alone, no phrases).
// Each of our figures is paired with iconv doing the same job: a new string
// (Utf8ToGbk, GbkToUtf8) or a caller's buffer (utf8_to_gbk, gbk_to_utf8).
// Bytes per second are of the input.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <opencc/opencc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "src/text/Encoding.h"
#include "src/text/TextTables.h"

namespace {

constexpr size_t kTargetBytes = 10 << 20;

void appendUtf8(std::string& s, unsigned u) {
  if (u < 0x80) {
    s += char(u);
  } else if (u < 0x800) {
    s += char(0xC0 | (u >> 6));
    s += char(0x80 | (u & 0x3F));
  } else {
    s += char(0xE0 | (u >> 12));
    s += char(0x80 | ((u >> 6) & 0x3F));
    s += char(0x80 | (u & 0x3F));
  }
}

// Game-like text: runs of GB2312 hanzi and punctuation between ASCII words,
// digits and markup; everything iconv's GBK can take.
const std::string& mixedUtf8() {
  static const std::string text = [] {
    std::mt19937 rng(42);
    std::string s;
    s.reserve(kTargetBytes + 64);
    const char* ascii[] = {"HP ", "+100 ", "<font color=#ff0000>", "</font>", "Lv.", "42 ",
                           "\n",  "ok "};
    while (s.size() < kTargetBytes) {
      if (rng() % 3 == 0) {
        s += ascii[rng() % 8];
      } else {
        for (int k = 0, n = 1 + rng() % 12; k < n; ++k) {
          const unsigned code = (0xB0 + rng() % 0x48) << 8 | (0xA1 + rng() % 0x5E);
          const uint16_t u = text::gbkToUtf16(uint16_t(code));
          if (u) appendUtf8(s, u);
        }
        if (rng() % 4 == 0) appendUtf8(s, 0xFF0C);  // full-width comma
      }
    }
    return s;
  }();
  return text;
}

// Traditional text: characters of the pair list (as UTF-8) between ASCII.
const std::string& traditionalUtf8() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string s;
    s.reserve(kTargetBytes + 64);
    const size_t pairs = text::tables::kTradSimplPairsLength / 2;
    while (s.size() < kTargetBytes) {
      if (rng() % 4 == 0) s += "abc ";
      const unsigned t = text::tables::kTradSimplPairs[2 * (rng() % pairs)];
      appendUtf8(s, text::gbkToUtf16(uint16_t(t)));
    }
    return s;
  }();
  return text;
}

// One whole-buffer iconv conversion into a buffer of the caller's.
size_t runIconv(iconv_t cd, const std::string& in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in.data());
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) return 0;
  return out.size() - ol;
}

void BM_Utf8ToGbk_rpgcore(benchmark::State& state) {
  const std::string& in = mixedUtf8();
  for (auto _ : state) benchmark::DoNotOptimize(text::Utf8ToGbk(in));
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// Into a buffer of the caller's, as iconv is measured below.
void BM_Utf8ToGbk_rpgcore_buffer(benchmark::State& state) {
  const std::string& in = mixedUtf8();
  std::string out(in.size() + 1, '\0');
  size_t n = 0;
  for (auto _ : state) {
    text::utf8_to_gbk(in.data(), in.size(), out.data(), out.size(), &n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_Utf8ToGbk_iconv(benchmark::State& state) {
  const std::string& in = mixedUtf8();
  iconv_t cd = iconv_open("GBK", "UTF-8");
  std::string out(in.size() + 16, '\0');
  for (auto _ : state) {
    if (!runIconv(cd, in, out)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// iconv as a caller who wants a new string uses it: a buffer of the worst
// size, converted into, then cut (the same work Utf8ToGbk and GbkToUtf8 do).
void iconvToString(benchmark::State& state, const char* to, const char* from, const std::string& in,
                   size_t worst) {
  iconv_t cd = iconv_open(to, from);
  for (auto _ : state) {
    std::string out(worst, '\0');
    out.resize(runIconv(cd, in, out));
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_Utf8ToGbk_iconv_string(benchmark::State& state) {
  iconvToString(state, "GBK", "UTF-8", mixedUtf8(), mixedUtf8().size() + 1);
}

void BM_GbkToUtf8_iconv_string(benchmark::State& state) {
  const std::string in = text::Utf8ToGbk(mixedUtf8());
  iconvToString(state, "UTF-8", "GBK", in, in.size() + in.size() / 2 + 2);
}

void BM_GbkToUtf8_rpgcore(benchmark::State& state) {
  const std::string in = text::Utf8ToGbk(mixedUtf8());
  for (auto _ : state) benchmark::DoNotOptimize(text::GbkToUtf8(in));
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// Into a buffer of the caller's, as iconv is measured below.
void BM_GbkToUtf8_rpgcore_buffer(benchmark::State& state) {
  const std::string in = text::Utf8ToGbk(mixedUtf8());
  std::string out(text::gbkToUtf8Capacity(in.size()), '\0');
  size_t n = 0;
  for (auto _ : state) {
    text::gbk_to_utf8(in.data(), in.size(), out.data(), out.size(), &n);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_GbkToUtf8_iconv(benchmark::State& state) {
  const std::string in = text::Utf8ToGbk(mixedUtf8());
  iconv_t cd = iconv_open("UTF-8", "GBK");
  std::string out(in.size() * 2 + 16, '\0');
  for (auto _ : state) {
    if (!runIconv(cd, in, out)) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// UTF-8 in place with the built-in table (the same input OpenCC gets).
void BM_TradToSimplUtf8_rpgcore(benchmark::State& state) {
  const std::string& in = traditionalUtf8();
  std::string work;
  for (auto _ : state) {
    work = in;
    text::str_normalize_utf8(work, text::kNormalizeTradSimpl);
    benchmark::DoNotOptimize(work.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// GBK in place through the dictionary, the way the game's scripts convert.
void BM_TradToSimplGbk_rpgcore(benchmark::State& state) {
  text::str_normalize_init();
  std::vector<uint32_t> items;
  for (size_t i = 0; i + 1 < text::tables::kTradSimplPairsLength; i += 2) {
    items.push_back(uint32_t(text::tables::kTradSimplPairs[i]) << 16 |
                    text::tables::kTradSimplPairs[i + 1]);
  }
  text::AddTrad2SimplDict(items);
  const std::string in = text::Utf8ToGbk(traditionalUtf8());
  std::string work;
  for (auto _ : state) {
    work = in;
    benchmark::DoNotOptimize(text::Trad2Simpl(work, text::kNormalizeTradSimpl));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_TradToSimplUtf8_opencc(benchmark::State& state) {
  // Character conversion only: a configuration with TSCharacters alone.
  const auto dir = std::filesystem::temp_directory_path() / "rpgcore_bench_opencc";
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file("/usr/share/opencc/TSCharacters.ocd2", dir / "TSCharacters.ocd2",
                             std::filesystem::copy_options::overwrite_existing);
  const auto config = dir / "t2s_characters.json";
  std::ofstream(config)
      << R"({"name":"t2s characters","segmentation":{"type":"mmseg",)"
      << R"("dict":{"type":"ocd2","file":"TSCharacters.ocd2"}},)"
      << R"("conversion_chain":[{"dict":{"type":"ocd2","file":"TSCharacters.ocd2"}}]})";
  opencc_t cc = opencc_open(config.c_str());
  if (cc == opencc_t(-1)) {
    state.SkipWithError(opencc_error());
    return;
  }
  const std::string& in = traditionalUtf8();
  for (auto _ : state) {
    char* out = opencc_convert_utf8(cc, in.data(), in.size());
    benchmark::DoNotOptimize(out);
    opencc_convert_utf8_free(out);
  }
  opencc_close(cc);
  state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

BENCHMARK(BM_Utf8ToGbk_rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk_iconv_string)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk_rpgcore_buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk_iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8_rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8_iconv_string)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8_rpgcore_buffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8_iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradToSimplUtf8_rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradToSimplGbk_rpgcore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TradToSimplUtf8_opencc)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
