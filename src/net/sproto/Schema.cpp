// The bundle loader: the meta-schema message read record by record, every
// value range-checked, then the cross-references (struct types, map keys)
// resolved and checked against the whole type table.
#include "src/net/sproto/Schema.h"

#include <algorithm>

#include "src/net/sproto/Wire.h"

namespace sproto {
namespace {

// Meta tags of a field element.
enum FieldTag {
  // The enumerators are compared directly with record tags, so their order is part of the format:
  // name is 0, map is 6.
  kFieldName,
  kFieldBuildin,
  kFieldType,
  kFieldTag,
  kFieldArray,
  kFieldKey,
  kFieldMap
};
// Must stay equal to the last enumerator, because loadField refuses any tag above it before its
// switch runs.
constexpr int kMaxFieldTag = kFieldMap;
// Decimal digits: peers scale by 10^p in a 32-bit int, so p above 9 cannot
// mean the same thing on both ends.
constexpr uint32_t kMaxDecimals = 9;

// The first name that occurs twice, or null. Sorting keeps hostile bundles
// with thousands of fields linear-logarithmic.
template <typename T, typename Name>
const std::string* repeatedName(const std::vector<T>& items, Name name) {
  // Pointers are sorted instead of the strings, so no name is copied and the items keep their own
  // order.
  std::vector<const std::string*> names;
  names.reserve(items.size());
  // The name callback must return a reference into the item. Callers spell out the lambda's return
  // type for this reason, as a deduced one would be a temporary copy.
  for (const T& item : items) names.push_back(&name(item));
  std::sort(names.begin(), names.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  for (size_t i = 1; i < names.size(); ++i) {
    // After sorting, equal names are neighbours, so one pass is enough. The pointer leads into
    // items and is valid only while they are unchanged.
    if (*names[i] == *names[i - 1]) return names[i];
  }
  return nullptr;
}

// Holds the state of one load: the first failure's text and two scratch tables. Each readExact
// call refills raw and records, so a method must finish with them, or save what it needs, before
// it calls another that reads a message.
struct Loader {
  std::string error;
  std::vector<wire::RawRecord> raw;
  std::vector<wire::Record> records;

  // Returns false so that a check can record its reason and leave in one statement; callers pass
  // the false straight up.
  bool fail(std::string why) {
    error = std::move(why);
    return false;
  }

  // Reads a meta message that must fill its chunk exactly.
  bool readExact(const uint8_t* p, uint32_t size, const std::string& what) {
    const char* why = nullptr;
    size_t used = 0;
    if (!wire::readRaw(p, size, &raw, &used, &why)) return fail(what + ": " + why);
    // A message shorter than its chunk is refused as well, so a chunk cannot carry bytes that no
    // check has looked at.
    if (used != size) return fail(what + ": trailing bytes inside its chunk");
    wire::toRecords(raw, &records);
    return true;
  }

  // Collects the records first and interprets them afterwards, because the meaning of the type
  // value depends on whether a built-in kind is present: a type index without one, a subtype with
  // one.
  bool loadField(const uint8_t* p, uint32_t size, size_t typeCount, const std::string& where,
                 Field* f) {
    if (!readExact(p, size, where)) return false;
    // Presence is tracked apart from the values because 0 is meaningful in each: built-in kind 0
    // is an integer, type 0 is the first type, and tag 0 is a usable tag.
    bool hasName = false, hasTag = false, hasBuildin = false, hasType = false;
    uint32_t buildin = 0, type = 0;
    for (const wire::Record& r : records) {
      if (r.tag > kMaxFieldTag) return fail(where + ": unknown meta tag " + std::to_string(r.tag));
      if (r.tag == kFieldName) {
        if (!r.chunk) return fail(where + ": name is not a string");
        f->name.assign(reinterpret_cast<const char*>(r.data), r.size);
        hasName = true;
        continue;
      }
      // Only the name, handled above, is a chunk; the remaining meta fields are numbers or flags
      // held in the record itself.
      if (r.chunk) return fail(where + ": meta field " + std::to_string(r.tag) + " is not inline");
      switch (r.tag) {
        case kFieldBuildin:
          hasBuildin = true;
          buildin = r.value;
          break;
        case kFieldType:
          hasType = true;
          type = r.value;
          break;
        case kFieldTag:
          hasTag = true;
          f->tag = static_cast<int>(r.value);
          break;
        case kFieldArray:
          f->array = r.value != 0;
          break;
        case kFieldKey:
          // Left at -1 when the record is absent, which is how isKeyed() tells a plain field.
          // Whether the key makes sense is decided later in checkKeys.
          f->keyTag = static_cast<int>(r.value);
          break;
        case kFieldMap:
          f->map = r.value != 0;
          break;
      }
    }
    // Messages after this point quote the field's name if one was read, otherwise just its
    // position.
    const std::string named = hasName ? where + " '" + f->name + "'" : where;
    if (!hasName) return fail(where + ": no name");
    if (!hasTag) return fail(named + ": no tag");
    if (!hasBuildin && !hasType) return fail(named + ": no kind");
    // Without a built-in kind the field is a struct. The index is checked against the number of
    // type chunks, not the types loaded so far, so a field may refer to a later type or to its
    // own: with 3 types, 0 to 2 pass.
    if (!hasBuildin) {
      f->kind = Kind::Struct;
      if (type >= typeCount)
        return fail(named + ": type index " + std::to_string(type) + " outside the type table");
      f->type = static_cast<int>(type);
      return true;
    }
    switch (buildin) {
      case 0:
        f->kind = Kind::Integer;
        // The subtype is the number of decimal digits. Even 0 digits makes isDecimal() true, while
        // an absent subtype leaves decimals at -1, a plain integer.
        if (hasType) {
          if (type > kMaxDecimals)
            return fail(named + ": " + std::to_string(type) + " decimal digits (at most 9)");
          f->decimals = static_cast<int>(type);
          f->scale = 1;
          // Multiplies up from 1, so type 2 gives 100 and type 0 leaves 1. Powers up to 10^9 are
          // exact in a double.
          for (uint32_t i = 0; i < type; ++i) f->scale *= 10;
        }
        return true;
      case 1:
      case 3:
        f->kind = buildin == 1 ? Kind::Boolean : Kind::Double;
        if (hasType) return fail(named + ": a subtype on a boolean or double");
        return true;
      case 2:
        f->kind = Kind::String;
        // Subtype 0, or none, is text and 1 is raw bytes.
        if (hasType && type > 1) return fail(named + ": unknown string subtype");
        f->binary = hasType && type == 1;
        return true;
      default:
        return fail(named + ": unknown built-in kind " + std::to_string(buildin));
    }
  }

  bool loadType(const uint8_t* p, uint32_t size, size_t typeCount, size_t index, Type* t) {
    const std::string where = "type " + std::to_string(index);
    if (!readExact(p, size, where)) return false;
    if (raw.size() != 1 && raw.size() != 2)
      return fail(where + ": " + std::to_string(raw.size()) + " records (1 or 2 expected)");
    // These stay null and 0 when the type has a name but no field record.
    const uint8_t* fields = nullptr;
    uint32_t fieldsSize = 0;
    bool hasName = false;
    for (const wire::Record& r : records) {
      if (!r.chunk) return fail(where + ": inline record");
      if (r.tag == 0) {
        t->name.assign(reinterpret_cast<const char*>(r.data), r.size);
        hasName = true;
      } else if (r.tag == 1) {
        fields = r.data;
        fieldsSize = r.size;
      } else {
        return fail(where + ": unknown meta tag " + std::to_string(r.tag));
      }
    }
    if (!hasName) return fail(where + ": no name");
    // Chunk positions go into a local list because loadField overwrites raw and records on each
    // pass.
    std::vector<std::pair<const uint8_t*, uint32_t>> chunks;
    if (!wire::splitChunks(fields, fieldsSize, &chunks))
      return fail("type '" + t->name + "': field array is truncated");
    // Sized once before the loop, so the address handed to loadField stays valid.
    t->fields.resize(chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      const std::string fieldWhere = "type '" + t->name + "' field " + std::to_string(i);
      if (!loadField(chunks[i].first, chunks[i].second, typeCount, fieldWhere, &t->fields[i]))
        return false;
      // Tags must rise strictly, since fieldByTag searches them by halving. Tags 0, 3, 3 stop as
      // repeated and 0, 3, 1 as out of order.
      if (i > 0 && t->fields[i].tag <= t->fields[i - 1].tag) {
        return fail("type '" + t->name + "': field tag " + std::to_string(t->fields[i].tag) +
                    (t->fields[i].tag == t->fields[i - 1].tag ? " repeated" : " out of order"));
      }
    }
    // findField returns the first match, so a second field of the same name could never be reached
    // through it.
    if (const std::string* name =
            repeatedName(t->fields, [](const Field& f) -> const std::string& { return f.name; }))
      return fail("type '" + t->name + "': field name '" + *name + "' repeated");
    return true;
  }

  // Map keys: the key names a single built-in field of the element type; the
  // two-field form needs exactly two fields.
  bool checkKeys(std::vector<Type>& types) {
    // Runs only once every type is loaded, because the element type may stand later in the table
    // than the field that refers to it.
    for (Type& t : types) {
      for (Field& f : t.fields) {
        const std::string named = "type '" + t.name + "' field '" + f.name + "'";
        if (!f.isKeyed()) {
          if (f.map) return fail(named + ": map flag without a key");
          continue;
        }
        if (!f.array || f.kind != Kind::Struct)
          return fail(named + ": a key on a field that is not an array of structs");
        // The index needs no check here: the field is a struct, and loadField accepted its type
        // only inside the table.
        const Type& element = types[static_cast<size_t>(f.type)];
        const Field* key = element.fieldByTag(f.keyTag);
        if (!key) return fail(named + ": key tag " + std::to_string(f.keyTag) + " names no field");
        if (key->kind == Kind::Struct || key->array)
          return fail(named + ": key field '" + key->name + "' is not a single built-in value");
        // The key's position is its distance from the start of the element's field array.
        f.keyIndex = static_cast<int>(key - element.fields.data());
        if (f.map) {
          if (element.fields.size() != 2)
            return fail(named + ": map element type '" + element.name + "' needs two fields");
          // With exactly two fields at positions 0 and 1, the value is the other one: key 0 gives
          // value 1, key 1 gives value 0.
          f.valueIndex = 1 - f.keyIndex;
        }
      }
    }
    return true;
  }

  bool loadProtocol(const uint8_t* p, uint32_t size, size_t typeCount, size_t index,
                    Protocol* proto) {
    const std::string where = "protocol " + std::to_string(index);
    if (!readExact(p, size, where)) return false;
    // Read by position: name, tag, request, response, confirm; an odd record
    // is an absent entry, as peers read it.
    if (raw.size() < 2) return fail(where + ": no name or tag");
    if (raw.size() > 5) return fail(where + ": unknown meta tag " + std::to_string(raw.size() - 1));
    // A raw value of 0 marks a record whose content is a chunk, which the name has to be.
    if (raw[0].raw != 0) return fail(where + ": no name");
    proto->name.assign(reinterpret_cast<const char*>(raw[0].data), raw[0].size);
    const std::string named = "protocol '" + proto->name + "'";
    for (size_t i = 1; i < raw.size(); ++i) {
      const uint16_t r = raw[i].raw;
      if (r == 0) return fail(named + ": meta field " + std::to_string(i) + " is not inline");
      // An absent request, response or confirm keeps its default from Protocol, while the tag at
      // position 1 is mandatory.
      if (r & 1) {
        if (i == 1) return fail(named + ": no tag");
        continue;
      }
      // Inline values are stored as (v + 1) * 2, so raw 2 is 0, 4 is 1 and 6 is 2. Zero and odd
      // values have already left the loop, so the subtraction cannot wrap.
      const uint32_t v = r / 2 - 1;
      if (i == 1) {
        proto->tag = static_cast<int>(v);
      } else if (i == 4) {
        proto->confirm = v != 0;
      } else {
        if (v >= typeCount)
          return fail(named + ": type index " + std::to_string(v) + " outside the type table");
        (i == 2 ? proto->request : proto->response) = static_cast<int>(v);
      }
    }
    return true;
  }

  bool load(const uint8_t* p, size_t size, std::vector<Type>* types,
            std::vector<Protocol>* protocols) {
    if (size < 4) return fail("bundle too short");
    const char* why = nullptr;
    size_t used = 0;
    if (!wire::readRaw(p, size, &raw, &used, &why)) return fail(std::string("bundle: ") + why);
    if (raw.size() > 2)
      return fail("bundle: " + std::to_string(raw.size()) + " records (at most 2)");
    wire::toRecords(raw, &records);
    // Either array may be missing from the bundle; its pointer then stays null and its size 0.
    const uint8_t* typeData = nullptr;
    const uint8_t* protoData = nullptr;
    uint32_t typeSize = 0, protoSize = 0;
    for (const wire::Record& r : records) {
      if (!r.chunk) return fail("bundle: inline record");
      if (r.tag == 0) {
        typeData = r.data;
        typeSize = r.size;
      } else if (r.tag == 1) {
        protoData = r.data;
        protoSize = r.size;
      } else {
        return fail("bundle: unknown meta tag " + std::to_string(r.tag));
      }
    }
    std::vector<std::pair<const uint8_t*, uint32_t>> typeChunks, protoChunks;
    if (!wire::splitChunks(typeData, typeSize, &typeChunks))
      return fail("bundle: type array is truncated");
    if (!wire::splitChunks(protoData, protoSize, &protoChunks))
      return fail("bundle: protocol array is truncated");
    // The table gets its full size first, so element addresses stay put and the chunk count serves
    // as the limit for type indexes.
    types->resize(typeChunks.size());
    for (size_t i = 0; i < typeChunks.size(); ++i) {
      if (!loadType(typeChunks[i].first, typeChunks[i].second, typeChunks.size(), i, &(*types)[i]))
        return false;
    }
    // Must follow the loop above, as it looks into element types anywhere in the table.
    if (!checkKeys(*types)) return false;
    protocols->resize(protoChunks.size());
    for (size_t i = 0; i < protoChunks.size(); ++i) {
      if (!loadProtocol(protoChunks[i].first, protoChunks[i].second, typeChunks.size(), i,
                        &(*protocols)[i]))
        return false;
    }
    return true;
  }
};

}  // namespace

// A linear scan, because the fields are ordered by tag and not by name.
const Field* Type::findField(std::string_view n) const {
  for (const Field& f : fields) {
    if (f.name == n) return &f;
  }
  return nullptr;
}

// Finds the first tag not below the wanted one, then confirms it is equal. With tags 0, 2, 5, a
// search for 3 lands on 5 and gives null.
const Field* Type::fieldByTag(int tag) const {
  auto it = std::lower_bound(fields.begin(), fields.end(), tag,
                             [](const Field& f, int t) { return f.tag < t; });
  return it != fields.end() && it->tag == tag ? &*it : nullptr;
}

std::shared_ptr<const Schema> Schema::load(std::string_view bundle, std::string* error) {
  return load(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bundle.data()), bundle.size()),
      error);
}

std::shared_ptr<const Schema> Schema::load(std::span<const uint8_t> bundle, std::string* error) {
  // Kept mutable while the tables are filled and sorted, and handed out as const only on success.
  // Every early return drops the half-built schema.
  auto schema = std::shared_ptr<Schema>(new Schema());
  Loader loader;
  if (!loader.load(bundle.data(), bundle.size(), &schema->types_, &schema->protocols_)) {
    if (error) *error = loader.error;
    return nullptr;
  }
  // Names are looked up by binary search; a repeated name would be ambiguous.
  auto& byName = schema->byName_;
  const auto& types = schema->types_;
  // Indexes are sorted instead of the types, because struct fields and protocols refer to types by
  // position. Types named c, a, b give byName 1, 2, 0.
  byName.resize(types.size());
  for (size_t i = 0; i < types.size(); ++i) byName[i] = static_cast<int>(i);
  std::sort(byName.begin(), byName.end(), [&](int a, int b) {
    return types[static_cast<size_t>(a)].name < types[static_cast<size_t>(b)].name;
  });
  for (size_t i = 1; i < byName.size(); ++i) {
    if (types[static_cast<size_t>(byName[i])].name ==
        types[static_cast<size_t>(byName[i - 1])].name) {
      if (error) *error = "type name '" + types[static_cast<size_t>(byName[i])].name + "' repeated";
      return nullptr;
    }
  }
  // Protocols are found by tag with a binary search, so they are kept sorted
  // whatever order the bundle lists them in.
  auto& protos = schema->protocols_;
  std::stable_sort(protos.begin(), protos.end(),
                   [](const Protocol& a, const Protocol& b) { return a.tag < b.tag; });
  // Sorting has put equal tags side by side, so comparing neighbours finds any repeat.
  for (size_t i = 1; i < protos.size(); ++i) {
    if (protos[i].tag == protos[i - 1].tag) {
      if (error) *error = "protocol tag " + std::to_string(protos[i].tag) + " repeated";
      return nullptr;
    }
  }
  // repeatedName sorts its own list of pointers, so the tag order just established is untouched.
  if (const std::string* name =
          repeatedName(protos, [](const Protocol& p) -> const std::string& { return p.name; })) {
    if (error) *error = "protocol name '" + *name + "' repeated";
    return nullptr;
  }
  return schema;
}

// Searches byName_ but returns the type's index in types(). The comparison must order names
// exactly as the sort in load does.
int Schema::findType(std::string_view name) const {
  auto it = std::lower_bound(byName_.begin(), byName_.end(), name, [&](int i, std::string_view n) {
    return std::string_view(types_[static_cast<size_t>(i)].name) < n;
  });
  if (it != byName_.end() && types_[static_cast<size_t>(*it)].name == name) return *it;
  return -1;
}

// Depends on the tag order set up in load; the final equality test turns a near miss into null.
const Protocol* Schema::protocolByTag(int tag) const {
  auto it = std::lower_bound(protocols_.begin(), protocols_.end(), tag,
                             [](const Protocol& p, int t) { return p.tag < t; });
  return it != protocols_.end() && it->tag == tag ? &*it : nullptr;
}

// Scans linearly, since the table is sorted by tag; names are unique, so the first match is the
// only one.
const Protocol* Schema::protocolByName(std::string_view name) const {
  for (const Protocol& p : protocols_) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

}  // namespace sproto
