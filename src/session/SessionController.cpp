#include "session/SessionController.h"

#include "platform/Dispatch.h"
#include "session/EnvironmentCheck.h"
#include "session/SessionView.h"

namespace ratemark {

SessionController::SessionController(SessionView& view)
    : view_(view), loading_(std::make_unique<EnvironmentCheck>(view)), startup_(view, *loading_) {}

// The run thread is joined first (declared last), then the start-up sequence
// waits for its own work.
SessionController::~SessionController() = default;

void SessionController::postToView(std::function<void(SessionView&)> job) const {
    SessionView* view = &view_;
    dispatch::main()->async([view, job = std::move(job)] { job(*view); });
}

}  // namespace ratemark
