// The two pretests.

#include "probes/DownloadTest.h"
#include "probes/UploadTest.h"
#include "session/PhaseRunner.h"
#include "session/SessionController.h"
#include "session/SessionControllerRunValues.h"

namespace ratemark {

bool SessionController::runDownloadPretest(RunValues& v) {
    PhaseRunner run(*this, v, Direction::download, PhaseRunner::Stage::pretest);
    bool gotData = run.runPretest(4);
    v.pretestDownload = ProgramGlobalVars::sharedInstance().preDownloadResult;
    // The download phase opens as many streams as the pretest ended with.
    v.pretestStreamCount = ProgramGlobalVars::sharedInstance().totalDownloadThreadsCountFirstInterface;
    return gotData;
}

bool SessionController::runUploadPretest(RunValues& v) {
    PhaseRunner run(*this, v, Direction::upload, PhaseRunner::Stage::pretest);
    bool gotData = run.runPretest(UploadTest::CONFIG_MAX_THREADS_COUNT());
    v.pretestUpload = ProgramGlobalVars::sharedInstance().preUploadResult;
    return gotData;
}

bool SessionController::checkIfAllDownloadTestsFinished(const std::vector<std::shared_ptr<DownloadTest>>& tests) {
    return PhaseRunner::allEnded({tests.begin(), tests.end()});
}

bool SessionController::checkIfAllUploadTestsFinished(const std::vector<std::shared_ptr<UploadTest>>& tests) {
    return PhaseRunner::allEnded({tests.begin(), tests.end()});
}

}  // namespace ratemark
