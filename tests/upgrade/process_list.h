// The serial upgrades look for the main application in the output of `ps`.
#pragma once

#include "tests/test.h"

#include <cstdlib>
#include <string>

/// A process list of the given lines, from a `ps` found on the path before the system's.
inline void listProcesses(const std::string& lines)
{
    ASSERT_EQ(shell("mkdir -p /tmp/bin && printf '#!/bin/sh\\nprintf \"" + lines +
                    "\"\\n' > /tmp/bin/ps && chmod +x /tmp/bin/ps")
                  .status,
              0);
    setenv("PATH", ("/tmp/bin:" + std::string{getenv("PATH")}).c_str(), 1);
}
