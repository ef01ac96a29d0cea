// One frame of actions on 10,000 nodes, each running a sequence of a move, a
// fade and an eased move, beside a hand-written loop that applies the same
// interpolation to the same kind of nodes through the same node setters.
// Each part lasts 20 s and the nodes start spread over the first 30 s of
// their sequence, so a frame finds them in all three parts and crossing from
// one to the next; a run is 1,800 frames of 1/60 s from a fresh scene, in
// which no sequence ends. Runs of the two alternate in a shuffled order (a
// shared machine slows whichever runs while it is busy), and the ratios of
// their medians and of their fastest runs are printed last.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInterval.h"
#include "engine/actions/ActionManager.h"
#include "engine/base/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

namespace {

constexpr int kNodes = 10000;
constexpr float kDt = 1.0f / 60;
constexpr float kPart = 20;    // seconds of each of the three parts
constexpr int kFrames = 1800;  // frames of one run
constexpr int kSpread = 1800;  // start offsets, in frames

Vec2 firstMove(int i) { return Vec2(float(i % 7) + 1, float(i % 5) - 2); }
Vec2 secondMove(int i) { return Vec2(-float(i % 3) - 1, float(i % 11) - 5); }
float offset(int i) { return float((i * 7919) % kSpread) * kDt; }

// Nodes in a running scene; each starts its cycle at its own offset, so the
// nodes are spread over the three parts as in a real scene.
struct Scene10k {
  Scene* scene = nullptr;
  std::vector<Node*> nodes;

  explicit Scene10k(bool withActions) {
    Director* d = Director::getInstance();
    scene = Scene::create();
    d->runWithScene(scene);
    d->setFixedDeltaTime(kDt);
    d->mainLoop();
    for (int i = 0; i < kNodes; ++i) {
      Node* n = Node::create();
      n->setPosition(float(i % 100), float(i / 100));
      scene->addChild(n);
      nodes.push_back(n);
      if (withActions) {
        auto* a = Sequence::create(
            {MoveBy::create(kPart, firstMove(i)), FadeTo::create(kPart, uint8_t(i % 200)),
             ActionEase::create(ActionEase::Curve::In, MoveBy::create(kPart, secondMove(i)), 2)});
        n->runAction(a);
        // Spread the phases: step each node's action ahead by its own share.
        a->step(0);
        a->step(offset(i));
      }
    }
  }
  ~Scene10k() { Director::destroyInstance(); }
};

void BM_ActionManagerFrame(benchmark::State& state) {
  Scene10k world(true);
  ActionManager* manager = Director::getInstance()->getActionManager();
  for (auto _ : state) manager->update(kDt);
  state.SetItemsProcessed(state.iterations() * kNodes);
}

// The same interpolation by hand: per node its start, its moves, its phase
// in the cycle and the start values of the part it is in.
void BM_HandWrittenFrame(benchmark::State& state) {
  Scene10k world(false);
  struct Track {
    Node* node;
    Vec2 from;  // position at the start of the current move
    Vec2 first, second;
    float elapsed;
    uint8_t opacityFrom, opacityTo;
    int part;
  };
  std::vector<Track> tracks;
  for (int i = 0; i < kNodes; ++i) {
    Node* n = world.nodes[size_t(i)];
    tracks.push_back({n, n->getPosition(), firstMove(i), secondMove(i), offset(i), n->getOpacity(),
                      uint8_t(i % 200), -1});
  }
  auto ease = [](float t) { return t * t; };
  for (auto _ : state) {
    for (size_t i = 0; i < tracks.size(); ++i) {
      Track& k = tracks[i];
      k.elapsed += kDt;
      int part = k.elapsed < kPart ? 0 : k.elapsed < 2 * kPart ? 1 : 2;
      float t = (k.elapsed - float(part) * kPart) / kPart;
      if (part != k.part) {
        k.part = part;
        k.from = k.node->getPosition();
        k.opacityFrom = k.node->getOpacity();
      }
      if (part == 0) {
        k.node->setPosition(k.from + k.first * t);
      } else if (part == 1) {
        float v = k.opacityFrom + (float(k.opacityTo) - k.opacityFrom) * t;
        k.node->setOpacity(uint8_t(v + 0.5f));  // v is inside 0..255 here
      } else {
        k.node->setPosition(k.from + k.second * ease(t));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kNodes);
}

constexpr int kRepetitions = 9;

// A busy machine only ever adds time: the fastest runs show each side at
// its least disturbed (a second view; one lucky run moves it).
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_ActionManagerFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kFrames)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_HandWrittenFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(kFrames)
    ->Repetitions(kRepetitions)
    ->ComputeStatistics("min", fastest)
    ->ReportAggregatesOnly(true);

// The table as usual, then the manager's figures over the hand loop's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate)
        _figures[r.aggregate_name][r.run_name.function_name] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("action manager / hand-written loop: %.2fx (medians), %.2fx (fastest runs)\n",
                ratio("median"), ratio("min"));
  }

 private:
  double ratio(const std::string& aggregate) {
    auto& f = _figures[aggregate];
    double hand = f["BM_HandWrittenFrame"];
    return hand > 0 ? f["BM_ActionManagerFrame"] / hand : 0;
  }
  std::map<std::string, std::map<std::string, double>> _figures;
};

}  // namespace

int main(int argc, char** argv) {
  // Shuffled repetitions unless the command line says otherwise (later
  // flags win).
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
