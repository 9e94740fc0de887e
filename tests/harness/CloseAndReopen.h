// The loop of a port server's life as a service object sees it: open, claim, use, close, and open
// again right away, a few times in a row. Each close lets the port server end with its last
// document; the open right after it meets the server on its way out or starts a new one, and binds
// either way. Afterwards the server has ended.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "framework/service/core/CommonProperties.h"
#include "tests/harness/PortServerProgram.h"
#include "tests/harness/StandInControlObject.h"

namespace harness {

// `use` runs on the open and claimed object in each round; `program` is the port server's .exe.
template <class Use>
void CloseAndReopenRightAway(const std::string& deviceClass, const std::string& name, const wchar_t* program,
                             Use use, int rounds = 5, DWORD patienceMs = 20000) {
    StandInControlObject co;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // Close lets the service object go, as a control object does: each round opens a new one.
        ASSERT_EQ(co.Open(deviceClass, name), 0);
        ASSERT_EQ(co.CallLong(L"Claim", {static_cast<long>(patienceMs)}), 0);
        use(co);
        ASSERT_EQ(co.Close(), 0);
    }
    EXPECT_TRUE(NoProcessOfLeft(program, patienceMs))
        << "a server started by COM ends with its last document";
}

}  // namespace harness
