#pragma once

class JobProgress;

// The progress window of one long job as the job uses it: made by the
// windows' side before the job needs it, shown when the job is ready.
class JobWindow {
public:
    virtual ~JobWindow() = default;
    virtual JobProgress& progress() = 0;
    // Shows the window without making it modal and paints it at once.
    virtual void showNow() = 0;
};
