#pragma once

#include <functional>

struct THickeyInfo;

// The question an import asks when an incoming record clashes with stored
// ones: 1 overrides them, 2 ignores this record, 9 ignores it and every later
// clash of the run. The answer also sets TSystemInfo's OverrideAll and
// IgnoreAll as the operator chose. The conflict dialog answers it in the
// program.
using ConflictQuestion = std::function<int(const THickeyInfo& record)>;
