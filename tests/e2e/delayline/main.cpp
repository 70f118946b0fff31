// ctest counts exit status 77 as a skip (SKIP_RETURN_CODE): a machine without
// TUN devices or namespaces then shows its link tests as skipped, not passed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.skipped_test_count() > 0 && unit.successful_test_count() == 0)
        return 77;
    return result;
}
