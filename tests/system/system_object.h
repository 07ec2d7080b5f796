// The system object of a board that has booted, for the tests of its slots.
#pragma once

#include <gtest/gtest.h>

#include <kel/system.h>

inline SystemWrapper* systemObject()
{
    static const uint32_t desc = 0;
    SystemWrapper* object = nullptr;
    EXPECT_EQ(createSystemWrapper(&desc, &object), 0);
    return object;
}
