// Script pack writer and the module compiler.
#include "src/script/ScriptPackBuilder.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <marshal.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>

#include "src/pack/PackFormat.h"
#include "src/script/ScriptPack.h"

namespace ScriptPack {

namespace {

void PutLE32(std::vector<unsigned char>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

bool Builder::Add(const std::string& path, std::vector<unsigned char> content) {
  uint32_t id = PF_GetFileNameHash(path.c_str());
  // Compared by id, not by path, so another path that hashes to the table's id is refused too and
  // cannot be overwritten in Write.
  if (id == PF_GetFileNameHash(kChecksumElement)) return false;  // written by Write
  auto it = elements_.find(id);
  // The index stores ids without paths, so two paths with one id could not be told apart when
  // read. The same path again replaces its content.
  if (it != elements_.end() && it->second.path != path) return false;
  elements_[id] = Element{path, std::move(content)};
  return true;
}

bool Builder::Write(const std::string& file, std::string* error) const {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (elements_.empty()) return fail("nothing to pack");
  // The extra one is the checksum table, so callers can add at most 199999 elements.
  if (elements_.size() + 1 > 200000) return fail("too many elements (the limit is 200000)");
  // Every element's checksum goes into one more element.
  std::map<uint32_t, Element> all = elements_;
  std::vector<ChecksumEntry> sums;
  for (const auto& [id, element] : elements_) {
    // Checked before the cast below, which would otherwise cut the size to 32 bits.
    if (element.content.size() > 0xFFFFFFFFull) return fail("element too large: " + element.path);
    sums.push_back({id, static_cast<uint32_t>(element.content.size()),
                    ElementCrc(element.content.data(), element.content.size())});
  }
  all[PF_GetFileNameHash(kChecksumElement)] = Element{kChecksumElement, MakeChecksumTable(sums)};
  std::vector<unsigned char> data;
  // These four bytes shift the content: elements of 10 and 20 bytes start at offsets 4 and 14, and
  // the index follows at 34.
  PutLE32(data, 0);  // version word
  std::vector<unsigned char> index;
  for (const auto& [id, element] : all) {
    uint64_t offset = data.size();
    uint64_t size = element.content.size();
    // The sum is 64-bit, so it cannot wrap before the comparison; past this test the offset fits
    // its 32-bit index word.
    if (offset + size > 0xFFFFFFFFull || size > 0x1FFFFFFFull)
      return fail("pack would exceed 4 GB: " + element.path);
    data.insert(data.end(), element.content.begin(), element.content.end());
    PutLE32(index, id);
    PutLE32(index, static_cast<uint32_t>(offset));
    PutLE32(index, static_cast<uint32_t>(size));
    PutLE32(index, static_cast<uint32_t>(size));  // method 0
  }
  // Taken over the plain index. The next line changes those bytes in place, so swapping the two
  // would record a different CRC.
  uint32_t crc = static_cast<uint32_t>(crc32(0, index.data(), static_cast<uInt>(index.size())));
  pack::positionXor(index.data(), index.data(), index.size());
  std::vector<unsigned char> trailer;
  uint32_t count = static_cast<uint32_t>(all.size());
  PutLE32(trailer, count);
  // Each index record is four 32-bit words, so three elements, the table included, give 48 bytes.
  PutLE32(trailer, count * 16);
  PutLE32(trailer, count * 16);
  PutLE32(trailer, crc);
  PutLE32(trailer, 0);
  PutLE32(trailer, 0);

  // Written beside the target so that the rename stays on one file system and a failed write
  // leaves the existing pack untouched.
  std::string temp = file + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "wb");
  if (!out) return fail("cannot write " + temp);
  bool ok = std::fwrite(data.data(), 1, data.size(), out) == data.size() &&
            std::fwrite(index.data(), 1, index.size(), out) == index.size() &&
            std::fwrite(trailer.data(), 1, trailer.size(), out) == trailer.size() &&
            std::fflush(out) == 0 && fsync(fileno(out)) == 0;
  // fclose stands first so that it runs even after a failed write; its own failure counts as well,
  // as it can report a late write error.
  ok = (std::fclose(out) == 0) && ok;
  if (!ok || std::rename(temp.c_str(), file.c_str()) != 0) {
    std::remove(temp.c_str());
    return fail("cannot write " + file);
  }
  return true;
}

bool CompileModule(const std::string& source, const std::string& filename,
                   std::vector<unsigned char>* out, std::string* error) {
  PyObject* code = Py_CompileString(source.c_str(), filename.c_str(), Py_file_input);
  // If either step fails, bytes is null and the interpreter's exception is still set for the block
  // below. The caller must hold the GIL.
  PyObject* bytes = code ? PyMarshal_WriteObjectToString(code, Py_MARSHAL_VERSION) : nullptr;
  Py_XDECREF(code);
  if (!bytes) {
    if (error) {
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      // Makes value a real exception instance, so that str() on it gives the full message.
      PyErr_NormalizeException(&type, &value, &tb);
      PyObject* text = value ? PyObject_Str(value) : nullptr;
      const char* utf8 = text ? PyUnicode_AsUTF8(text) : nullptr;
      *error = utf8 ? utf8 : "cannot compile";
      Py_XDECREF(text);
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(tb);
    }
    // Clears the exception when the caller passed no error string, and also one raised while
    // making the text.
    PyErr_Clear();
    return false;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(bytes));
  // Copied before the release below, because p points into the bytes object.
  out->assign(p, p + PyBytes_GET_SIZE(bytes));
  Py_DECREF(bytes);
  return true;
}

}  // namespace ScriptPack
