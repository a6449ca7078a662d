#pragma once
// A whole run of the intro on the test backend: WinMain with a temporary
// directory of the test's own, a clock that moves with every reading (so the
// start delay ends), and the messages that arrive during the start-up.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/shell.h"
#include "effects/frame.h"
#include "platform/test_backend.h"
#include "platform/window.h"
#include "tests/temp_directory.h"

class ShellRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        const std::string made = MakeTempDirectory("vantorel-shell-test");
        ASSERT_FALSE(made.empty());
        systemTemp = made;
        testbackend::SetTempPath(systemTemp.string() + "/");
        testbackend::SetClockStep(1);
        showFps = false;
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(systemTemp, ignored);
    }

    static int32_t RunIntro() { return WinMain(GetModuleHandleA(nullptr), nullptr, "", SW_SHOWDEFAULT); }

    // WinMain with messages that come in while the start-up runs: they are
    // posted to the window once it exists and wait in the queue for the loop.
    static int32_t RunIntro(const std::function<void()>& arriving)
    {
        if (!StartIntro(GetModuleHandleA(nullptr), SW_SHOWDEFAULT)) {
            return 0;
        }
        arriving();
        return RunMainLoop();
    }

    // Everything inside the temporary directory: empty after every ending.
    std::vector<std::string> LeftInTemp() const
    {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(systemTemp)) {
            found.push_back(entry.path().string());
        }
        return found;
    }

    // How a run without a fault ended: frames presented, the counter shown
    // or not, no box, and nothing left in the temporary directory.
    void ExpectEndedCleanly(int frames, bool counterShown) const
    {
        EXPECT_EQ(testbackend::PresentCount(), frames);
        EXPECT_EQ(showFps, counterShown);
        EXPECT_TRUE(testbackend::MessageBoxes().empty());
        EXPECT_EQ(LeftInTemp(), std::vector<std::string>{});
    }

    std::filesystem::path systemTemp;
};

inline std::string JoinLog(const std::vector<std::string>& log)
{
    std::string text;
    for (const std::string& entry : log) {
        text += "  " + entry + "\n";
    }
    return text;
}

inline int CountInLog(const std::string& entry)
{
    const auto& log = testbackend::CallLog();
    return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

// The entries appear in the call log in this order (others may stand between).
inline ::testing::AssertionResult LogHasInOrder(const std::vector<std::string>& expected)
{
    const auto& log = testbackend::CallLog();
    auto at = log.begin();
    for (const std::string& entry : expected) {
        at = std::find(at, log.end(), entry);
        if (at == log.end()) {
            return ::testing::AssertionFailure()
                   << "\"" << entry << "\" missing or out of order in the call log:\n"
                   << JoinLog(log);
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}
