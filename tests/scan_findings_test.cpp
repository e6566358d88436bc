/*
 * Checks that FindingLog gives each status to the finding added last, and that a snapshot shares
 * the live items yet keeps its contents through later status changes, adds and clears.
 */
#include "scan/Findings.h"
#include <gtest/gtest.h>

namespace {

// Only the name is set; every other field keeps its default.
vx::Finding Named(const char* name)
{
    vx::Finding f;
    f.name = name;
    return f;
}

TEST(FindingLog, StatusGoesToTheLastFinding)
{
    vx::FindingLog log;
    log.SetLastStatus("保留");   // nothing to give it to
    log.Add(Named("a.jpg"));
    log.SetLastStatus("削除");
    log.Add(Named("b.jpg"));
    log.SetLastStatus("移動できない！");
    ASSERT_EQ(log.Items().size(), 2u);
    EXPECT_EQ(log.Items()[0].status, "削除");
    EXPECT_EQ(log.Items()[1].status, "移動できない！");
}

TEST(FindingLog, ASnapshotStaysAsItWasWhateverTheScanDoes)
{
    vx::FindingLog log;
    log.Add(Named("a.jpg"));
    log.SetLastStatus("保留");
    const auto snapshot = log.Snapshot();
    EXPECT_EQ(snapshot.get(), &log.Items());   // taken without a copy

    // The snapshot began as the live vector, yet after these edits it must still hold the single
    // item with its old status.
    log.SetLastStatus("削除");
    log.Add(Named("b.jpg"));
    log.Clear();
    log.Add(Named("c.jpg"));
    ASSERT_EQ(snapshot->size(), 1u);
    EXPECT_EQ((*snapshot)[0].name, "a.jpg");
    EXPECT_EQ((*snapshot)[0].status, "保留");
    ASSERT_EQ(log.Items().size(), 1u);
    EXPECT_EQ(log.Items()[0].name, "c.jpg");
}

} // namespace
