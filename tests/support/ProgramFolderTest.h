#pragma once
// A test fixture that runs the main window as a user would find it: in a
// fresh program folder of its own (named after the test), with every
// message box and file dialog answered by a scripted prompter, on a fixed
// 1280 x 800 work area. Everything is restored afterwards.
#include "app/COrvDlg.h"
#include "base/ProgramFolder.h"
#include "ui/kit/CPrompter.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("orv_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetProgramFolderForTesting(dir.string() + "/");
        CPrompter::SetInstance(&prompter);
        COrvDlg::SetWorkAreaForTesting(QRect(0, 0, 1280, 800));
    }
    void TearDown() override
    {
        CPrompter::SetInstance(nullptr);
        SetProgramFolderForTesting("");
        COrvDlg::SetWorkAreaForTesting(QRect());
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Copies a file of the project's samples/ into the program folder.
    void CopySample(const std::string& name)
    {
        std::filesystem::copy_file(std::filesystem::path(ORV_SOURCE_DIR) / "samples" / name, dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::filesystem::path dir;
    CScriptedPrompter prompter;
};
