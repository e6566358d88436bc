#pragma once
#include "platform/Dialogs.h"
#include <deque>
#include <vector>

namespace vxtest {

// Answers message boxes from a script and records every box shown.
class ScriptedDialogs : public vx::DialogService {
public:
    std::vector<vx::MessageBoxRequest> shown;
    std::deque<vx::MsgAnswer> answers;   // for Yes/No boxes; OK boxes need no answer

    vx::MsgAnswer Show(const vx::MessageBoxRequest& r) override
    {
        shown.push_back(r);
        if (r.buttons == vx::MsgButtons::Ok)
            return vx::MsgAnswer::Ok;
        if (answers.empty())
            return vx::MsgAnswer::No;
        vx::MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
};

} // namespace vxtest
