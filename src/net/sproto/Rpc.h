// RPC over sproto with the package-header convention: every message is a
// header struct ("package" by default; its fields named type, session and,
// optionally, ud matter) followed directly by the body, packed as one unit.
//
//   request  header {type = protocol tag, session, ud} + request body
//   reply    header {session, ud} (type absent) + response body
//
// A request with a session expects a reply; the host remembers the session
// with its protocol so the reply's body can be decoded with the response type.
//
// Memory: an RpcHost shares its schema. Threads: one host per connection,
// used by one thread at a time (the pending sessions are not locked).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/net/sproto/Value.h"

namespace sproto {

class RpcHost {
 public:
  // Null with *error when the schema has no such header type or the type
  // lacks integer fields named type and session.
  static std::unique_ptr<RpcHost> create(std::shared_ptr<const Schema> schema, std::string* error,
                                         std::string_view headerType = "package");

  const Schema& schema() const { return *schema_; }

  // A packed request for proto. body is encoded with the request type (it
  // must be given when the protocol has one, and is ignored otherwise); ud,
  // when not null, goes into the header. With a session the reply is
  // expected: the session is remembered until dispatch sees its reply.
  bool request(const Protocol& proto, const Value* body, std::optional<int64_t> session,
               const Value* ud, std::string* out, std::string* error);

  // A packed reply to a request for proto that carried session. body is
  // encoded with the response type (none for "response nil").
  bool response(const Protocol& proto, int64_t session, const Value* body, const Value* ud,
                std::string* out, std::string* error);

  struct Message {
    bool isRequest = false;
    const Protocol* protocol = nullptr;  // the request's protocol (a reply's too)
    std::optional<int64_t> session;
    Value ud;    // Nil when absent
    Value body;  // Nil when the message type has no body
  };

  // Unpacks and decodes one message. A reply must answer a remembered
  // session (which is then forgotten).
  bool dispatch(std::string_view packed, Message* out, std::string* error);

  // Sessions awaiting a reply.
  size_t pendingCount() const { return pending_.size(); }

 private:
  RpcHost(std::shared_ptr<const Schema> schema, int header)
      : schema_(std::move(schema)), header_(header) {}
  bool encode(const Value& header, int bodyType, const Value* body, std::string* out,
              std::string* error);

  std::shared_ptr<const Schema> schema_;
  int header_;
  std::map<int64_t, const Protocol*> pending_;
};

}  // namespace sproto
