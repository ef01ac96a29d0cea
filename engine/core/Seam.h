// A seam: what one part of the program needs from its surroundings (files,
// the host, the script world), as a struct of function pointers, the Hooks.
//
// Three layers, member by member: hooks a test or a tool sets (set), hooks
// the running engine, host or script binding installs at start-up
// (setEngine), and the Hooks type's own defaults, which work without any of
// them (Hooks::defaults(); a member may default to null when "nothing" is
// the right answer, such as a notification nobody listens to). get() gives
// the merged struct.
//
//   struct MapFileHooks {
//     bool (*exists)(const std::string& path) = nullptr;
//     bool (*read)(const std::string& path, std::vector<uint8_t>& out, std::string& error) =
//     nullptr; static MapFileHooks defaults(); static constexpr auto kMembers =
//     std::make_tuple(&MapFileHooks::exists, &MapFileHooks::read);
//   };
//   engine::Seam<MapFileHooks>::get().read(path, bytes, why);
//
// kMembers lists every member (checked against the struct's size), so the
// merge needs no per-seam code.
//
// Threads: set, setEngine and reset belong to start-up and to tests, before
// other threads use the seam; get() is then a plain read from any thread.
#pragma once

#include <tuple>

namespace engine {

template <class Hooks>
class Seam {
 public:
  // The hooks in force.
  static const Hooks& get() { return state().merged; }
  // Hooks of a test or tool; null members fall through to the lower layers.
  static void set(const Hooks& hooks) {
    state().overrides = hooks;
    merge();
  }
  // Hooks of the engine, host or binding, installed once at start-up.
  static void setEngine(const Hooks& hooks) {
    state().engine = hooks;
    merge();
  }
  // Drops both layers: the defaults again.
  static void reset() {
    state().overrides = Hooks{};
    state().engine = Hooks{};
    merge();
  }

 private:
  static_assert(sizeof(Hooks) == std::tuple_size_v<decltype(Hooks::kMembers)> * sizeof(void (*)()),
                "Hooks::kMembers must list every member of the seam");

  struct State {
    Hooks overrides{};
    Hooks engine{};
    Hooks merged = Hooks::defaults();
  };
  static State& state() {
    static State s;
    return s;
  }
  static void merge() {
    State& s = state();
    Hooks fallback = Hooks::defaults();
    Hooks merged = fallback;
    std::apply(
        [&](auto... member) {
          ((merged.*member = s.overrides.*member ? s.overrides.*member
                             : s.engine.*member  ? s.engine.*member
                                                 : fallback.*member),
           ...);
        },
        Hooks::kMembers);
    s.merged = merged;
  }
};

}  // namespace engine
