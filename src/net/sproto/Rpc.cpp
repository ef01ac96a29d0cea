// The package-header RPC host.
#include "src/net/sproto/Rpc.h"

#include "src/net/sproto/Pack.h"

namespace sproto {

// Checks the header type once, up front: type and session must be single, non-decimal integers,
// which lets dispatch read their integer member without testing the kind. The constructor is
// private, hence the plain new.
std::unique_ptr<RpcHost> RpcHost::create(std::shared_ptr<const Schema> schema, std::string* error,
                                         std::string_view headerType) {
  const int header = schema->findType(headerType);
  if (header < 0) {
    if (error) *error = "no header type '" + std::string(headerType) + "'";
    return nullptr;
  }
  const Type& t = schema->type(header);
  for (const char* name : {"type", "session"}) {
    const Field* f = t.findField(name);
    if (!f || f->kind != Kind::Integer || f->array || f->isDecimal()) {
      if (error) *error = "header type '" + t.name + "' needs an integer field '" + name + "'";
      return nullptr;
    }
  }
  return std::unique_ptr<RpcHost>(new RpcHost(std::move(schema), header));
}

// Header and body are encoded into one buffer and packed together, so zero padding occurs only
// after the body. *out is assigned only once both have been encoded. A negative bodyType means no
// body, and body is then ignored.
bool RpcHost::encode(const Value& header, int bodyType, const Value* body, std::string* out,
                     std::string* error) {
  std::string message;
  if (!encodeValue(*schema_, header_, header, &message, error)) return false;
  if (bodyType >= 0) {
    if (!body) {
      if (error) *error = "a body of type '" + schema_->type(bodyType).name + "' is needed";
      return false;
    }
    if (!encodeValue(*schema_, bodyType, *body, &message, error)) return false;
  }
  *out = pack(message);
  return true;
}

bool RpcHost::request(const Protocol& proto, const Value* body, std::optional<int64_t> session,
                      const Value* ud, std::string* out, std::string* error) {
  Value header = Value::makeStruct();
  header.set("type", Value::makeInteger(proto.tag));
  if (session) header.set("session", Value::makeInteger(*session));
  if (ud) header.set("ud", *ud);
  if (!encode(header, proto.request, body, out, error)) return false;
  // Recorded only after encoding succeeds, so a failed request leaves nothing pending. Reusing a
  // session number replaces its earlier entry. The map holds a bare pointer, so proto must live
  // until the reply arrives.
  if (session) pending_[*session] = &proto;
  return true;
}

bool RpcHost::response(const Protocol& proto, int64_t session, const Value* body, const Value* ud,
                       std::string* out, std::string* error) {
  Value header = Value::makeStruct();
  // Leaving out type is what marks the message as a reply for dispatch.
  header.set("session", Value::makeInteger(session));
  if (ud) header.set("ud", *ud);
  return encode(header, proto.response, body, out, error);
}

bool RpcHost::dispatch(std::string_view packed, Message* out, std::string* error) {
  std::string data;
  if (!unpack(packed, &data, error)) return false;
  Value header;
  DecodeResult h = decodeValue(*schema_, header_, data, &header);
  if (!h.ok) {
    if (error) *error = "header: " + h.error;
    return false;
  }
  *out = Message();
  const Value* type = header.get("type");
  const Value* session = header.get("session");
  if (session) out->session = session->integer;
  if (const Value* ud = header.get("ud")) out->ud = *ud;
  int bodyType = -1;
  if (type) {
    out->isRequest = true;
    out->protocol = schema_->protocolByTag(static_cast<int>(type->integer));
    // The cast to int above can drop high bits: 4294967297 would become 1 and find protocol 1.
    // Comparing the full value with the tag rejects it.
    if (!out->protocol || type->integer != out->protocol->tag) {
      if (error) *error = "request for unknown protocol " + std::to_string(type->integer);
      return false;
    }
    bodyType = out->protocol->request;
  } else {
    if (!session) {
      if (error) *error = "reply without a session";
      return false;
    }
    // A reply doesn't name its protocol, so the remembered session supplies the type for the body.
    // The entry is erased before the body is decoded, so a reply with a bad body still uses up its
    // session.
    auto it = pending_.find(*out->session);
    if (it == pending_.end()) {
      if (error) *error = "reply to unknown session " + std::to_string(*out->session);
      return false;
    }
    out->protocol = it->second;
    pending_.erase(it);
    bodyType = out->protocol->response;
  }
  if (bodyType >= 0) {
    // The body starts where the header's decoding stopped; the rest may end in padding zeros left
    // by unpack.
    DecodeResult b =
        decodeValue(*schema_, bodyType, std::string_view(data).substr(h.consumed), &out->body);
    if (!b.ok) {
      if (error) *error = "body: " + b.error;
      return false;
    }
  }
  return true;
}

}  // namespace sproto
