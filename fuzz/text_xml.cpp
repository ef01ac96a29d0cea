// Fuzzes the XML document objects: parse arbitrary bytes, then walk every
// element through the wrappers (attributes, text, siblings, children).
#include <cstdint>
#include <memory>

#include "engine/core/AutoreleasePool.h"
#include "src/text/XmlDocument.h"

namespace {

void walk(const text::XmlElement& e, int depth) {
  if (depth > 64) return;
  e.attribute("id");
  e.getText();
  for (auto* child = e.firstChildElement(nullptr); child;
       child = child->nextSiblingElement(nullptr)) {
    walk(*child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::AutoreleasePool pool;  // the looked-up elements go with it
  text::XmlDocument doc;
  doc.loadBytes(reinterpret_cast<const char*>(data), size);
  for (auto* e = doc.firstChildElement(nullptr); e; e = e->nextSiblingElement(nullptr)) walk(*e, 0);
  return 0;
}
