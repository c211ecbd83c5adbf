// Files of the working folder that are not regular files, or too big: the catalogue and the
// fragments are refused with their messages and left as they are, the log and the report are
// refused as files that cannot be written; nothing waits on a pipe or reads a device for ever.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "catalogue/CatalogueFormat.h"
#include "platform/TextFile.h"
#include "tests/support/CheckFixture.h"
#include "tests/support/ResultLines.h"

using namespace sqtest;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTestLimit = 4096;
constexpr const char* kUnreadableCatalogue =
    "The catalogue sq.dat cannot be read.\nThe list starts empty, and sq.dat will be left as it "
    "is.";
constexpr const char* kAllPrompt =
    "Your Tests Have Been Performed.\nYour report was written to:\nReport.htm\nWould you like to "
    "view it now?";

/// While it lives, a file that is a pipe gets a writer after a few seconds, so that a read that
/// waits on the pipe ends (and fails the test) instead of hanging the test run.
class PipeWatch {
public:
    explicit PipeWatch(std::string path)
        : m_path(std::move(path)), m_thread([this] {
              for (int i = 0; i < 500 && !m_done; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              if (m_done)
                  return;
              m_waitedOn = true;
              const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0)
                  ::close(fd);
          }) {}
    ~PipeWatch() {
        m_done = true;
        m_thread.join();
        EXPECT_FALSE(m_waitedOn) << m_path << " was waited on";
    }

private:
    std::string m_path;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_waitedOn{false};
    std::thread m_thread;
};

/// What stands in the folder under a file's name.
enum class Kind { Fifo, DeviceLink, OverLimit, AtLimit };

struct Input {
    const char* name;
    Kind kind;
};

std::string KindName(Kind kind) {
    static const char* const kinds[] = {"Fifo", "DeviceLink", "OverLimit", "AtLimit"};
    return kinds[static_cast<int>(kind)];
}

void PrintTo(const Input& c, std::ostream* os) {
    *os << c.name << " " << KindName(c.kind);
}

/// Makes `name` of that kind; a file is `head` and then empty lines up to its size.
void Make(const std::string& name, Kind kind, const std::string& head) {
    switch (kind) {
        case Kind::Fifo:
            ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
            break;
        case Kind::DeviceLink:
            fs::create_symlink("/dev/zero", name);
            break;
        case Kind::OverLimit:
        case Kind::AtLimit: {
            std::string bytes = head;
            while (bytes.size() < kTestLimit)
                bytes += "\r\n";
            bytes.resize(kind == Kind::AtLimit ? kTestLimit : kTestLimit + 1);
            WriteBytes(name, bytes);
            break;
        }
    }
}

/// What stands under the name: its type and, for a file, its bytes.
std::string Describe(const std::string& name) {
    const fs::file_status st = fs::symlink_status(name);
    if (fs::is_symlink(st))
        return "link to " + fs::read_symlink(name).string();
    if (fs::is_fifo(st))
        return "fifo";
    return ReadBytes(name);
}

class BoundedInputTest : public CheckTest, public ::testing::WithParamInterface<Input> {
protected:
    BoundedInputTest() { platform::SetReadLimitForTesting(kTestLimit); }
    ~BoundedInputTest() override { platform::SetReadLimitForTesting(std::nullopt); }
};

TEST_P(BoundedInputTest, IsRefusedWithItsMessageAndLeftAsItIs) {
    const Input& c = GetParam();
    const std::string name = c.name;
    const bool catalogue = name == "sq.dat";
    Make(name, c.kind, catalogue ? "TITLE=Test\r\n" : "<p>");
    const std::string before = Describe(name);
    const bool refused = c.kind != Kind::AtLimit;
    const PipeWatch watch(name);

    DialogTest::Open();
    if (catalogue) {
        if (refused) {
            ASSERT_EQ(backend.boxes.size(), 1u);
            EXPECT_EQ(backend.boxes[0].text, kUnreadableCatalogue);
            EXPECT_EQ(backend.boxes[0].caption, "Error Reading File");
            EXPECT_TRUE(Rows().empty());
        } else {
            EXPECT_TRUE(backend.boxes.empty());
            EXPECT_EQ(Titles(), std::vector<std::string>{"Test"});
        }
        Add(Titled("New"));
        Close();
        if (refused) {
            EXPECT_EQ(backend.boxes.size(), 1u) << "nothing more when the window closes";
            EXPECT_EQ(Describe(name), before) << "a catalogue that was not read is not saved over";
        }
    } else {
        backend.answers = {platform::IDNO};
        Click(res::IDC_TEST_ALL);
        const std::size_t prompt = refused ? 1 : 0;
        ASSERT_EQ(backend.boxes.size(), prompt + 1);
        if (refused) {
            // The box names the fragment and says why.
            EXPECT_EQ(backend.boxes[0].text.rfind("Error loading file\n" + name + "\n(", 0), 0u)
                << backend.boxes[0].text;
            EXPECT_EQ(backend.boxes[0].caption, "Error");
        }
        EXPECT_EQ(backend.boxes[prompt].text, kAllPrompt);
        EXPECT_EQ(Describe(name), before);
        const std::string fragment = refused ? "" : platform::FromTextMode(before);
        EXPECT_EQ(ReadBytes("report.htm"), platform::ToTextMode(fragment))
            << "the other fragment is created empty";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, BoundedInputTest,
    ::testing::Values(Input{"sq.dat", Kind::Fifo}, Input{"sq.dat", Kind::DeviceLink},
                      Input{"sq.dat", Kind::OverLimit}, Input{"sq.dat", Kind::AtLimit},
                      Input{"Header.htm", Kind::Fifo}, Input{"Header.htm", Kind::DeviceLink},
                      Input{"Header.htm", Kind::OverLimit}, Input{"Header.htm", Kind::AtLimit},
                      Input{"Footer.htm", Kind::Fifo}, Input{"Footer.htm", Kind::DeviceLink},
                      Input{"Footer.htm", Kind::OverLimit}),
    [](const auto& info) {
        const std::string name = info.param.name;
        return name.substr(0, name.find('.')) + KindName(info.param.kind);
    });

TEST(ReadLimitTest, TheLimitsAreThoseStatedAndAFileThatGrowsPastOneIsRefused) {
    EXPECT_EQ(catalogue::kCatalogueReadLimit, 256u << 20);
    ScratchDir dir;
    WriteBytes("f", std::string(100, 'x'));
    EXPECT_EQ(platform::ReadFileBytes("f", 100), std::string(100, 'x'));
    std::string why;
    EXPECT_EQ(platform::ReadFileBytes("f", 99, platform::IfMissing::Create, &why), std::nullopt);
    EXPECT_EQ(why, "larger than 99 bytes");
    EXPECT_EQ(platform::ReadFileBytes("missing", 10, platform::IfMissing::Fail, &why),
              std::nullopt);
    EXPECT_FALSE(fs::exists("missing"));

    // The size said at the open is not trusted: a file read past the limit is refused all the
    // same.
    const int fd = ::open("f", O_RDONLY);
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_EQ(platform::ReadToEnd(fd, 50), std::nullopt);
    EXPECT_EQ(errno, EFBIG);
    ::close(fd);
}

/// The log or the report is a pipe, with a reader or none: a check writes its line to the other
/// file and says that this one could not be written.
struct Output {
    const char* name;
    bool reader;
};

class PipeOutputTest : public CheckTest, public ::testing::WithParamInterface<Output> {};

TEST_P(PipeOutputTest, IsRefusedAsAFileThatCannotBeWritten) {
    const Output& c = GetParam();
    ASSERT_EQ(::mkfifo(c.name, 0644), 0);
    const int reader = c.reader ? ::open(c.name, O_RDONLY | O_NONBLOCK) : -1;
    const PipeWatch watch(c.name);
    DialogTest::Open();
    Add(Titled("Nowhere", ""));  // an empty URL cannot be opened: "404" at once
    backend.list.SetSelectionMark(0);
    backend.answers = {platform::IDNO};
    ::testing::internal::CaptureStderr();
    Click(res::IDC_TEST_ONE);
    ::testing::internal::GetCapturedStderr();

    const bool log = std::string(c.name) == "tester.log";
    // The report gets the header, the line and the footer: three appends; the log one.
    const std::size_t failures = log ? 1 : 3;
    ASSERT_EQ(backend.boxes.size(), failures + 1);
    for (std::size_t i = 0; i < failures; ++i) {
        EXPECT_EQ(backend.boxes[i].text, "Could not write to log file");
        EXPECT_EQ(backend.boxes[i].caption, "Error Log");
    }
    const std::string other = ReadBytes(log ? "report.htm" : "tester.log");
    EXPECT_EQ(ResultTexts(other), std::vector<std::string>{"404"});
    EXPECT_TRUE(fs::is_fifo(c.name));
    if (reader >= 0) {
        char byte;
        EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing went into the pipe";
        ::close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PipeOutputTest,
                         ::testing::Values(Output{"tester.log", false}, Output{"tester.log", true},
                                           Output{"report.htm", false}, Output{"report.htm", true}),
                         [](const auto& info) {
                             return std::string(info.param.name[0] == 't' ? "Log" : "Report") +
                                    (info.param.reader ? "WithReader" : "WithoutReader");
                         });

}  // namespace
