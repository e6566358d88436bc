#pragma once
#include "look/Look.h"
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vx {

// Several judges at once, each judging one file at a time (for vexilo-judge: a helper
// process each, single-threaded, in its own fences), answered in the order the files were
// submitted: a later file's answer waits for the earlier ones. A file goes to an idle
// worker; at most `lookahead` files are held between the oldest unanswered one and the
// newest, so a slow film never lets the list fall far behind the walk.
class LookJudgePool : public LookJudge {
public:
    using Factory = std::function<std::unique_ptr<LookJudge>()>;
    // `workers` of them (at least 1), made by `make` when first needed.
    LookJudgePool(Factory make, int workers);
    ~LookJudgePool() override;

    bool Prepare(std::string* errorText) override;
    bool HasRoom() const override;
    bool Submit(int fd, LookKind kind) override;
    std::optional<LookVerdict> Poll() override;
    bool Await(std::chrono::milliseconds limit) override;
    void Cancel() override;
    void Shutdown() override;

    int Workers() const { return int(workers_.size()); }
    // Each worker made so far (for tests and the benchmark), nullptr where none is.
    LookJudge* Worker(int i) const { return workers_[std::size_t(i)].get(); }

private:
    struct Job {
        int worker = -1;                     // -1 once its answer is in
        std::optional<LookVerdict> answer;
    };
    LookJudge& WorkerAt(std::size_t i);
    void Collect();   // takes the answers that are in from every worker

    Factory make_;
    std::vector<std::unique_ptr<LookJudge>> workers_;
    std::vector<bool> busy_;
    std::deque<Job> jobs_;   // in submission order
    std::size_t lookahead_;
};

// How many files are judged at once by default: the processors this process may run on,
// at most 8.
int DefaultLookWorkers();

} // namespace vx
