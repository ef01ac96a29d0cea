// Handing host results to the frame-loop thread.
//
// Notifications arrive on host threads; whatever touches scripts or engine
// objects is posted here and runs on the frame-loop thread, at the end of a
// later scheduler update (the scheduler's cross-thread queue). The frame
// loop is attached at start-up and after every director reset; a reset or
// the director's end detaches it, and the queue of the scheduler that goes
// is dropped with it. A post while nothing is attached (before the game
// started, during a restart's teardown, after quit) is dropped: a notice
// never reaches a script world or engine that is gone.
#pragma once

#include <functional>

namespace engine {
class Director;
}

namespace rpgcore {

// Any thread. False (and fn dropped) when no frame loop is attached.
bool postToFrameThread(std::function<void()> fn);

// Frame-loop thread: attaches director's scheduler and this thread; the
// director's next reset detaches them.
void attachFrameLoop(engine::Director* director);
void detachFrameLoop();
bool isFrameLoopAttached();
// True on the attached frame-loop thread.
bool isFrameThread();

}  // namespace rpgcore
