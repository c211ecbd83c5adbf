// The menu entry's working folder: the rule that chooses it, and that a folder holding tests is
// never left for one found in a new place.
#include "app/WorkingFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using app::FolderSource;

/// A home folder under the scratch folder, with the environment the rule reads.
class WorkingFolderTest : public ::testing::Test {
protected:
    sqtest::ScratchDir dir;
    std::string home = (dir.Path() / "home").string();
    std::map<std::string, std::string> variables{{"HOME", home}};
    std::optional<std::string> databaseHome;

    void SetUp() override { fs::create_directories(home); }

    app::FolderEnvironment Env() const {
        app::FolderEnvironment env;
        env.variable = [this](const std::string& name) -> std::optional<std::string> {
            const auto it = variables.find(name);
            return it == variables.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        env.userDatabaseHome = [this] { return databaseHome; };
        return env;
    }
    app::FolderChoice Choose() const { return app::ChooseWorkingFolder(Env()); }

    /// What xdg-user-dirs-update writes: the documents folder, made, and its line.
    void DocumentsAppear(const std::string& line = "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"",
                         const std::string& folder = "Documents") {
        fs::create_directories(home + "/.config");
        sqtest::WriteBytes(
            home + "/.config/user-dirs.dirs",
            "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" + line + "\n");
        fs::create_directories(home + "/" + folder);
    }
    void TestsIn(const std::string& folder) {
        fs::create_directories(folder);
        sqtest::WriteBytes(folder + "/sq.dat", "TITLE=Home\r\n");
    }
    /// The menu entry's start, as `sitequill --menu` makes it ready.
    std::string StartFromMenu() {
        const app::FolderChoice choice = Choose();
        std::string notes;
        EXPECT_TRUE(app::PrepareMenuFolder(Env(), choice, SITEQUILL_SAMPLES_DIR, notes)) << notes;
        return choice.folder;
    }
};

TEST_F(WorkingFolderTest, ANewUserGetsTheDocumentsFolderOrElseTheHomeFolder) {
    EXPECT_EQ(Choose().folder, home + "/Sitequill");
    EXPECT_EQ(Choose().source, FolderSource::Home);
    DocumentsAppear();
    EXPECT_EQ(Choose().folder, home + "/Documents/Sitequill");
    EXPECT_EQ(Choose().source, FolderSource::Documents);
}

TEST_F(WorkingFolderTest, DocumentsFolderAppearingLaterNeverReplacesAFolderWithTests) {
    // Tests made in ~/Sitequill from the shell (cron uses --print-folder), then a desktop login
    // runs xdg-user-dirs-update.
    TestsIn(home + "/Sitequill");
    DocumentsAppear();
    EXPECT_EQ(Choose().folder, home + "/Sitequill");
    EXPECT_EQ(Choose().source, FolderSource::HasTests);
    // Once the documents folder holds tests and ~/Sitequill none, that is the one.
    fs::remove(home + "/Sitequill/sq.dat");
    TestsIn(home + "/Documents/Sitequill");
    EXPECT_EQ(Choose().folder, home + "/Documents/Sitequill");
}

TEST_F(WorkingFolderTest, TheFolderTheMenuEntryStartedInStaysPut) {
    // Started from the menu before xdg-user-dirs-update ran, with no test made yet.
    EXPECT_EQ(StartFromMenu(), home + "/Sitequill");
    EXPECT_EQ(sqtest::ReadBytes(home + "/.config/sitequill/folder"), home + "/Sitequill\n");
    DocumentsAppear();
    EXPECT_EQ(Choose().folder, home + "/Sitequill");
    EXPECT_EQ(Choose().source, FolderSource::Remembered);
    // Tests elsewhere do not move it either; nor does the folder's being gone (it is made again).
    TestsIn(home + "/Documents/Sitequill");
    fs::remove_all(home + "/Sitequill");
    EXPECT_EQ(Choose().folder, home + "/Sitequill");
    EXPECT_EQ(StartFromMenu(), home + "/Sitequill");
    EXPECT_TRUE(fs::is_directory(home + "/Sitequill"));
    // $XDG_CONFIG_HOME keeps the memory (and user-dirs.dirs) when set.
    variables["XDG_CONFIG_HOME"] = home + "/conf";
    fs::create_directories(home + "/conf");
    fs::copy_file(home + "/.config/user-dirs.dirs", home + "/conf/user-dirs.dirs");
    EXPECT_EQ(Choose().folder, home + "/Documents/Sitequill");
    EXPECT_EQ(StartFromMenu(), home + "/Documents/Sitequill");
    EXPECT_EQ(sqtest::ReadBytes(home + "/conf/sitequill/folder"), home + "/Documents/Sitequill\n");
}

TEST_F(WorkingFolderTest, SitequillHomeWinsAndIsNotRemembered) {
    TestsIn(home + "/Sitequill");
    variables["SITEQUILL_HOME"] = dir.Path().string() + "/own";
    EXPECT_EQ(Choose().folder, dir.Path().string() + "/own");
    EXPECT_EQ(Choose().source, FolderSource::Override);
    EXPECT_EQ(StartFromMenu(), dir.Path().string() + "/own");
    EXPECT_FALSE(fs::exists(home + "/.config/sitequill"));
    // Empty counts as not set.
    variables["SITEQUILL_HOME"] = "";
    EXPECT_EQ(Choose().folder, home + "/Sitequill");
}

TEST_F(WorkingFolderTest, WithoutHomeTheUserDatabaseGivesTheHomeFolder) {
    variables.erase("HOME");
    databaseHome = home;
    EXPECT_EQ(Choose().folder, home + "/Sitequill");
    DocumentsAppear();
    EXPECT_EQ(Choose().folder, home + "/Documents/Sitequill");
    variables["HOME"] = "";
    EXPECT_EQ(Choose().folder, home + "/Documents/Sitequill");
    databaseHome.reset();
    const app::FolderChoice none = Choose();
    EXPECT_EQ(none.folder, "");
    EXPECT_NE(none.error.find("HOME is not set"), std::string::npos) << none.error;
    // The process's own user database answers for the user running the tests.
    EXPECT_TRUE(app::ProcessEnvironment().userDatabaseHome().has_value());
}

TEST_F(WorkingFolderTest, DocumentsFolderIsReadAsUserDirsWritesIt) {
    struct Case {
        std::string line;
        std::string made;  // the folder that exists, under home
        std::string want;
    } const cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", "Papers", home + "/Papers/Sitequill"},
        {"  XDG_DOCUMENTS_DIR = \"$HOME/My\\\"Docs\"", "My\"Docs", home + "/My\"Docs/Sitequill"},
        {"XDG_DOCUMENTS_DIR=\"" + home + "/abs/\"", "abs", home + "/abs/Sitequill"},
        // The home folder itself means none; a folder that is not there, none; so does a line
        // the format does not allow.
        {"XDG_DOCUMENTS_DIR=\"$HOME\"", "", home + "/Sitequill"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Gone\"", "", home + "/Sitequill"},
        {"XDG_DOCUMENTS_DIR=\"Papers\"", "Papers", home + "/Sitequill"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEPapers\"", "", home + "/Sitequill"},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", "Papers", home + "/Sitequill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        DocumentsAppear(c.line, c.made);
        EXPECT_EQ(Choose().folder, c.want);
    }
    // A relative XDG_CONFIG_HOME is ignored.
    DocumentsAppear("XDG_DOCUMENTS_DIR=\"$HOME/Papers\"", "Papers");
    variables["XDG_CONFIG_HOME"] = "conf";
    EXPECT_EQ(Choose().folder, home + "/Papers/Sitequill");
}

TEST_F(WorkingFolderTest, MenuStartMakesTheFolderWithSamplesAndKeepsTheUsersFragments) {
    DocumentsAppear();
    const auto before = sqtest::FolderSnapshot(dir.Path());
    (void)Choose();
    EXPECT_EQ(sqtest::FolderSnapshot(dir.Path()), before) << "choosing creates nothing";

    fs::create_directories(home + "/Documents/Sitequill");
    sqtest::WriteBytes(home + "/Documents/Sitequill/Header.htm", "<p>mine</p>");
    const std::string folder = StartFromMenu();
    EXPECT_EQ(sqtest::ReadBytes(folder + "/Header.htm"), "<p>mine</p>");
    EXPECT_EQ(sqtest::ReadBytes(folder + "/Footer.htm"),
              sqtest::ReadBytes(std::string(SITEQUILL_SAMPLES_DIR) + "/Footer.htm"));
    EXPECT_FALSE(fs::is_empty(folder + "/Footer.htm"));

    // A folder that cannot be made is said, and nothing is remembered.
    variables["SITEQUILL_HOME"] = folder + "/Header.htm/sub";
    std::string notes;
    EXPECT_FALSE(app::PrepareMenuFolder(Env(), Choose(), SITEQUILL_SAMPLES_DIR, notes));
    EXPECT_NE(notes.find("cannot make the working folder"), std::string::npos) << notes;
}

}  // namespace
