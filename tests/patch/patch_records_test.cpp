#include "patch/patch_records.h"

#include <gtest/gtest.h>

#include "platform/failure.h"

using namespace Quillfen::Boot;
using Quillfen::Boot::Platform::InvalidArgumentFailure;

TEST(PatchRecords, EmptyTextGivesNoRecord) {
    EXPECT_EQ(ReadRecord<PatchManifest>(""), nullptr);
}
