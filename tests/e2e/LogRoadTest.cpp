// The log of a whole road through the real window: every command's outcome
// in one line of orvane.log beside the program, in order, and the same lines
// in the log window (Ctrl+Shift+L).
#include "tests/support/MainWindowTest.h"
#include "tests/support/QtWait.h"
#include "ui/CLogWindow.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace {

class LogRoadTest : public MainWindowTest {
protected:
    // The lines of orvane.log without their time stamps.
    std::vector<std::string> LogBodies() const
    {
        QApplication::processEvents();
        std::ifstream in(dir / "orvane.log");
        std::vector<std::string> out;
        const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
            out.push_back(m.size() > 1 ? m[1].str() : line);
        }
        return out;
    }
};

} // namespace

TEST_F(LogRoadTest, EveryOutcomeOfTheRoadIsOneLine)
{
    Press("Process"); // no database yet: a message box
    const std::string raw = Sample();
    Load(raw);
    LoadLib(LibPath("klett"));
    ASSERT_TRUE(dlg->m_bLibLoaded) << AllMessages().toStdString();
    const int version = dlg->GetProcessingLibrary()->GetVersion();
    Mark(1, 1);
    Mark(2, 2);
    Press("Process");
    Press("Save DB");
    const std::string results = dlg->m_resultsDb.GetPath();
    ASSERT_FALSE(results.empty());

    const std::vector<std::string> expected = {
        "Orvane started in " + dir.string() + "/",
        "Message (Warning): Can't perform operation: No database is loaded.",
        "Database loaded: " + raw + ", 50 records",
        "Library loaded: " + LibPath("klett") + ", version " + std::to_string(version),
        "Processed 2 of 2 marked records: 0 failed, 0 skipped",
        "Saved 2 of 2 processed records to " + results,
    };
    const std::vector<std::string> got = LogBodies();
    // The lines in this order; lines of the processing library may lie between.
    size_t at = 0;
    for (const std::string& line : got)
        if (at < expected.size() && line == expected[at])
            ++at;
    EXPECT_EQ(at, expected.size()) << "missing: " << (at < expected.size() ? expected[at] : "") << "\nlog:\n"
                                   << [&] {
                                          std::string all;
                                          for (const auto& l : got)
                                              all += l + "\n";
                                          return all;
                                      }();

    // The log window shows the session's lines, and lines logged while it is open.
    QTest::keyClick(dlg.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    CLogWindow* w = dlg->LogWindow();
    ASSERT_TRUE(w);
    for (const std::string& line : expected)
        EXPECT_TRUE(w->Text().contains(QString::fromStdString(line))) << line;
    Press("Save DB"); // nothing marked any more: a message
    ORV_TRY_EQ(w->Text().contains("Message (Warning): Can't perform operation: Empty recordset."), true);
    EXPECT_EQ(LogBodies().back(), "Message (Warning): Can't perform operation: Empty recordset.");
}

TEST_F(LogRoadTest, AFailedLoadAndAQuestionAreLogged)
{
    const std::string broken = (dir / "MS1004#16.mdb").string();
    std::ofstream(broken) << "not a database";
    Load(broken);
    LoadLib(LibPath("klett"));
    Load(Sample());
    Mark(1, 1);
    Press("Process");
    // Loading another database asks whether to drop the unsaved result.
    prompter.questionAnswers.push_back(false);
    Load(Sample("MS1004#17.mdb"));
    const std::vector<std::string> got = LogBodies();
    auto has = [&](const std::string& prefix) {
        for (const std::string& l : got)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Message (Error): ")) << "the failed load's message";
    EXPECT_FALSE(has("Database loaded: " + broken));
    EXPECT_TRUE(has("Question: ")) << "the unsaved-results question";
    EXPECT_TRUE(has("Question: ") && got.back().size() > 3 && got.back().substr(got.back().size() - 3) == " No")
        << got.back();
}
