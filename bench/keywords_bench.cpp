/*
 * Measures how many cookie file names per second each of three site-name tests can check. Run
 * repeats blocks of 100 passes over the name list until at least half a second has passed, counts
 * every name tested, and prints the rate under the benchmark's name. Each Register adds one such
 * run to the shared registry during static initialisation.
 */
#include "bench/bench.h"
#include "classify/Keywords.h"
#include <chrono>
#include <string>
#include <vector>

namespace {

// Cookie file names as a browser's cookie folder holds them: mostly ordinary and
// advertising sites, some Japanese portals, a few of each kind the tests look for.
std::vector<std::string> CookieNames()
{
    const char* hosts[] = {
        "www.google", "google.co", "ad.yieldmanager", "doubleclick", "atdmt", "yahoo.co",
        "ad.jp.ap.valuecommerce", "www.microsoft", "search.msn", "www.youtube", "rakuten.co",
        "adtech", "www.amazon.co", "mediaplex", "specificclick", "tribalfusion", "nikkei.co",
        "www.asahi", "livedoor", "ameblo", "2o7", "questionmarket", "revsci", "serving-sys",
        "www.apple", "c.microsoft", "bs.serving-sys", "in.getclicky", "www.nicovideo",
        "www.wikipedia", "fc2", "img.mixi", "www.goo.ne", "bid.openx", "www.kantei.go",
        "tokyohentai", "www.dmm.co", "www.happymail.co", "pcmax", "www.pure-love",
        "adserver.adtechjp", "s.yimg", "www.biglobe.ne", "tapple", "ikukuru"};
    std::vector<std::string> names;
    // 2 users × 45 hosts × 2 numbers give 180 names, such as "owner@doubleclick[1].txt".
    for (const char* user : {"owner", "administrator"})
        for (const char* host : hosts)
            for (int n = 1; n <= 2; ++n)
                names.push_back(std::string(user) + "@" + host + "[" + std::to_string(n) + "].txt");
    return names;
}

void Run(const char* label, bool (*test)(std::string_view))
{
    const auto names = CookieNames();
    using Clock = std::chrono::steady_clock;
    std::size_t done = 0, hits = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration{};
    // The clock is read only after each block of 100 passes (18,000 calls), so a run can pass 500
    // ms by up to one block. The rate divides by the time actually measured, so this does not skew
    // it.
    while (elapsed < std::chrono::milliseconds(500)) {
        for (int pass = 0; pass < 100; ++pass)
            for (const auto& name : names)
                hits += test(name);
        done += 100 * names.size();
        elapsed = Clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Keeps the calls from being optimised away.
    if (hits > done)
        std::printf("impossible\n");
    // The rate counts every name tested, matched or not, so it does not depend on how many names
    // each test accepts.
    vxbench::Print(label, static_cast<double>(done) / seconds);
}

const vxbench::Register kAdult("keyword_names_per_s_adult",
                               [] { Run("keyword_names_per_s_adult", vx::IsAdultSiteName); });
const vxbench::Register kDating("keyword_names_per_s_dating",
                                [] { Run("keyword_names_per_s_dating", vx::IsDatingSiteName); });
const vxbench::Register kKnown("keyword_names_per_s_known",
                               [] { Run("keyword_names_per_s_known", vx::IsKnownSiteName); });

} // namespace
