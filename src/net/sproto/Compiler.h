// The text schema compiler: schema source in, binary bundle out, byte for
// byte what peers' own compiler makes of the same text.
//
//   .Type { name TAG : [*]TYPE[(key)]  .Nested { ... } }
//   proto TAG { request TYPE|nil|{ ... }  response TYPE|nil|{ ... } }
//
// Errors name the line ("line 7: undefined type 'Cel' in 'Zone'"): syntax,
// repeated names or tags, undefined types, bad map keys, tags above 32766,
// decimal digits on anything but integer (or more than 9 of them). A key in
// parentheses on a field that is not an array means nothing to peers and is
// ignored with a warning.
//
// Memory: returns new strings. Threads: reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sproto {

struct CompileResult {
  bool ok = false;
  std::string bundle;                 // the binary bundle when ok
  std::string error;                  // "line N: reason" when not ok
  std::vector<std::string> warnings;  // "line N: reason"
};

CompileResult compile(std::string_view text);

}  // namespace sproto
