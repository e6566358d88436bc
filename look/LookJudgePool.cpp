/*
 * Spreads files over a fixed set of judges, each made on first use, and hands back their verdicts
 * in submission order. Submit gives a file to the first idle worker with room and appends a Job
 * naming that worker. Collect polls each job's worker, stores the verdict in the job and marks the
 * worker idle. Poll releases only the front job's answer, so a finished later file waits behind an
 * unfinished earlier one. A worker is marked busy only while one pending job names it.
 */
#include "look/LookJudgePool.h"
#include "look/LookJudgeClient.h"
#include <algorithm>
#include <sched.h>
#include <unistd.h>

namespace vx {

// Counts the CPUs in this process's affinity mask, and falls back to the online processor count
// when that call fails or counts zero. For example, 12 allowed CPUs give 8, and a sysconf failure
// (-1) gives 1.
int DefaultLookWorkers()
{
    int n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        n = CPU_COUNT(&set);
    if (n <= 0)
        n = int(::sysconf(_SC_NPROCESSORS_ONLN));
    return std::clamp(n, 1, 8);
}

// The lookahead allows four files per worker: 3 workers may hold 12 files between the oldest
// unanswered one and the newest.
LookJudgePool::LookJudgePool(Factory make, int workers)
    : make_(std::move(make)), workers_(std::size_t(std::max(1, workers))),
      busy_(workers_.size(), false), lookahead_(workers_.size() * 4)
{
}

LookJudgePool::~LookJudgePool()
{
    Shutdown();
}

LookJudge& LookJudgePool::WorkerAt(std::size_t i)
{
    if (!workers_[i])
        workers_[i] = make_();
    return *workers_[i];
}

bool LookJudgePool::Prepare(std::string* errorText)
{
    // Every worker loads its model at the same time; the first one's failure says why.
    for (std::size_t i = 0; i < workers_.size(); ++i)
        WorkerAt(i).Launch();
    for (std::size_t i = 0; i < workers_.size(); ++i)
        if (!WorkerAt(i).Prepare(errorText))
            return false;
    return true;
}

bool LookJudgePool::HasRoom() const
{
    if (jobs_.size() >= lookahead_)
        return false;
    // A worker not yet made counts as having room; skipping WorkerAt here keeps this const and
    // makes nothing.
    for (std::size_t i = 0; i < workers_.size(); ++i)
        if (!busy_[i] && (!workers_[i] || workers_[i]->HasRoom()))
            return true;
    return false;
}

bool LookJudgePool::Submit(int fd, LookKind kind)
{
    // Collecting first frees workers whose answers have arrived, so they can take this file.
    Collect();
    std::size_t chosen = workers_.size();
    if (jobs_.size() < lookahead_)
        for (std::size_t i = 0; i < workers_.size() && chosen == workers_.size(); ++i)
            if (!busy_[i] && WorkerAt(i).HasRoom())
                chosen = i;
    // The lookahead is full, or no idle worker has room: the file is refused and its descriptor is
    // closed here.
    if (chosen == workers_.size()) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (!WorkerAt(chosen).Submit(fd, kind))
        return false;
    busy_[chosen] = true;
    jobs_.push_back({int(chosen), std::nullopt});
    return true;
}

void LookJudgePool::Collect()
{
    for (Job& job : jobs_) {
        if (job.worker < 0)
            continue;
        const std::size_t w = std::size_t(job.worker);
        // Only the job's own worker is polled, and a busy worker has just this one job, so its
        // verdict cannot land in another job.
        if (std::optional<LookVerdict> v = WorkerAt(w).Poll()) {
            job.answer = *v;
            job.worker = -1;
            busy_[w] = false;
        }
    }
}

std::optional<LookVerdict> LookJudgePool::Poll()
{
    Collect();
    if (jobs_.empty() || !jobs_.front().answer)
        return std::nullopt;
    const LookVerdict v = *jobs_.front().answer;
    jobs_.pop_front();
    return v;
}

bool LookJudgePool::Await(std::chrono::milliseconds limit)
{
    Collect();
    // The front answer is already in, so the caller can Poll without waiting.
    if (!jobs_.empty() && jobs_.front().answer)
        return true;
    // Any worker's answer wakes it: that worker can take the next file at once.
    std::vector<const LookJudgeClient*> clients;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        if (!busy_[i] || !workers_[i])
            continue;
        const auto* client = dynamic_cast<const LookJudgeClient*>(workers_[i].get());
        if (!client) {
            // A judge of another kind: it waits its own way, for its own answer.
            return workers_[i]->Await(limit);
        }
        clients.push_back(client);
    }
    return AwaitAny(clients, limit);
}

void LookJudgePool::Cancel()
{
    for (std::size_t i = 0; i < workers_.size(); ++i)
        if (busy_[i] && workers_[i])
            workers_[i]->Cancel();
    // busy_ and jobs_ are cleared together, so no job is left naming a worker marked idle.
    std::fill(busy_.begin(), busy_.end(), false);
    jobs_.clear();
}

void LookJudgePool::Shutdown()
{
    Cancel();
    for (auto& w : workers_)
        if (w)
            w->Shutdown();
}

} // namespace vx
