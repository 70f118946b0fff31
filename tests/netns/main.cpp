/*
 * Runs every test inside the private network, then shuts dispatch down before returning gtest's
 * status.
 */
#include <gtest/gtest.h>

#include "netns/PrivateNetwork.h"
#include "platform/Dispatch.h"

int main(int argc, char** argv) {
    ratemark::testing::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    ratemark::dispatch::shutdown();
    return status;
}
