// Building a script pack: compiling Python sources into ".o" elements (the
// embedded interpreter's marshal format, no header) and writing the pack.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ScriptPack {

// Collects elements by in-pack path and writes them as one pack file
// (temporary file in the same folder, flushed, then renamed), with the
// checksum table of every element (kChecksumElement) as one more element.
class Builder {
 public:
  // Adds or replaces an element. False when two different paths share an
  // id, or for the checksum table's own path.
  bool Add(const std::string& path, std::vector<unsigned char> content);
  size_t Count() const { return elements_.size(); }
  // False (and `error` set) when the file cannot be written or there is nothing to write.
  bool Write(const std::string& file, std::string* error) const;

 private:
  struct Element {
    std::string path;
    std::vector<unsigned char> content;
  };
  std::map<uint32_t, Element> elements_;  // sorted by unsigned id, as the index wants
};

// Compiles Python source into a marshalled code object. `filename` becomes
// the code's co_filename (what tracebacks show). Needs the interpreter
// started (Python::InitInterpreter). False with `error` holding the
// interpreter's message (a syntax error with its line) on failure.
bool CompileModule(const std::string& source, const std::string& filename,
                   std::vector<unsigned char>* out, std::string* error);

}  // namespace ScriptPack
