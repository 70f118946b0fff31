/*
 * Checks ResultItem's default description, six -1 figures and an empty date, and that a copied
 * item owns its own dateTime text.
 */
#include "records/ResultItem.h"

#include <gtest/gtest.h>

namespace ratemark {
namespace {

TEST(ResultItem, DefaultsAndDescription) {
    ResultItem empty;
    EXPECT_EQ(empty.description(), "-1, -1, -1, -1, -1, -1, ");

    // The seven constructor arguments appear in the description in the same order, joined by ", ".
    ResultItem item(4, 12, -3, 95000, 41000, 2, "2026-03-05 14:07:09");
    EXPECT_EQ(item.description(), "4, 12, -3, 95000, 41000, 2, 2026-03-05 14:07:09");
    ResultItem copy = item;  // copies are independent values
    copy.dateTime.clear();
    EXPECT_EQ(item.dateTime, "2026-03-05 14:07:09");
}

}  // namespace
}  // namespace ratemark
