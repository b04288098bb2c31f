// The Details window's chart as a picture to hand on: the PNG writer read back by a reader of the
// suite's own, the stamp's rows, and Save Chart As and Copy Chart driven as a user drives them,
// the picture they give compared with what the screen shows of the chart.
#include "platform/files/savefile.h"
#include "platform/toolkit/picture.h"
#include "platform/toolkit/savedialog.h"
#include "tests/support/drive.h"
#include "tests/support/png_read.h"
#include "tests/support/session.h"
#include "tests/support/window_shared.h"
#include "ui/ChartPicture.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using fakes::Reply;
using qp::Text;

namespace {

constexpr int kTimedOut = 11010;

toolkit::Bitmap Made(int width, int height, const std::function<std::uint32_t(int, int)> &pixel)
{
    toolkit::Bitmap b{width, height, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.pixels.push_back(pixel(x, y) & 0xFFFFFFu);
    return b;
}

// The first `height` rows of `b`.
toolkit::Bitmap Top(const toolkit::Bitmap &b, int height)
{
    toolkit::Bitmap top{b.width, std::min(height, b.height), {}};
    top.pixels.assign(b.pixels.begin(), b.pixels.begin() + std::ptrdiff_t(top.width) * top.height);
    return top;
}

// Where two pictures first differ, or an empty text when they do not.
std::string Difference(const toolkit::Bitmap &a, const toolkit::Bitmap &b)
{
    if (a.width != b.width || a.height != b.height)
        return "sizes " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
               std::to_string(b.width) + "x" + std::to_string(b.height);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (a.At(x, y) != b.At(x, y))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " +
                       std::to_string(a.At(x, y)) + " and " + std::to_string(b.At(x, y));
    return {};
}

struct PictureRow {
    const char *name;
    toolkit::Bitmap picture;
};

void PrintTo(const PictureRow &row, std::ostream *out)
{
    *out << row.name;
}

std::vector<PictureRow> Pictures()
{
    std::uint32_t seed = 12345;
    const auto noise = [&seed](int, int) {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    return {
        {"one pixel", Made(1, 1, [](int, int) { return 0x123456u; })},
        {"a row of odd width", Made(7, 1, [](int x, int) { return 0x010203u * std::uint32_t(x); })},
        {"noise, no run to match", Made(37, 23, noise)},
        // Runs longer than one match, and matches that reach back more than a row.
        {"a flat chart with a line",
         Made(640, 300, [](int x, int y) { return y == 150 || x == 320 ? 0x0000A0u : 0xFFFFFFu; })},
        // Rows of noise wider than deflate's window of 32 KiB, each the one above it again: the
        // nearest match lies past the window, where no match may reach.
        {"a row repeated beyond the window", Made(12000, 2,
                                                  [](int x, int) {
                                                      std::uint32_t h =
                                                          std::uint32_t(x) * 2654435761u;
                                                      return (h ^ (h >> 13)) * 2246822519u >> 8;
                                                  })},
        {"stripes of three colours",
         Made(100, 50, [](int x, int y) { return std::uint32_t((x + 2 * y) % 3) * 0x405060u; })},
    };
}

class PngWritten : public ::testing::TestWithParam<PictureRow>
{
};

// Our own writer and the one the build uses (Qt's on Linux, ours on Windows) each give a valid
// file of the picture's size, whose pixels read back are the picture's own.
TEST_P(PngWritten, ReadsBackAsThePicture)
{
    const toolkit::Bitmap &picture = GetParam().picture;
    for (const auto &[writer, file] : {std::pair{"ours", toolkit::WritePng(picture)},
                                       std::pair{"the build's", toolkit::EncodePng(picture)}}) {
        SCOPED_TRACE(writer);
        const pngread::Read read = pngread::Png(file);
        ASSERT_EQ(read.error, "");
        EXPECT_EQ(read.bitDepth, 8);
        EXPECT_EQ(read.colourType, 2); // RGB: the picture has no transparency
        EXPECT_EQ(Difference(read.picture, picture), "");
    }
}

INSTANTIATE_TEST_SUITE_P(ChartPicture, PngWritten, ::testing::ValuesIn(Pictures()));

// A chart's flat background costs a few bits a run: a 640 by 300 picture of it is a small file.
TEST(ChartPicture, FlatPictureIsSmall)
{
    const toolkit::Bitmap flat = Pictures()[3].picture;
    EXPECT_LT(toolkit::WritePng(flat).size(), 640u * 300u * 3u / 50u);
}

// A fault in the file is found by the reader: the tests above would not pass a broken writer.
TEST(ChartPicture, ReaderRefusesABrokenFile)
{
    const std::string good = toolkit::WritePng(Pictures()[2].picture);
    ASSERT_EQ(pngread::Png(good).error, "");
    std::string crc = good;
    crc[good.size() - 20] ^= 0x01; // inside IDAT's data
    EXPECT_EQ(pngread::Png(crc).error, "CRC of IDAT differs");
    EXPECT_EQ(pngread::Png("GIF89a" + good.substr(6)).error, "no PNG signature");
}

struct StampRow {
    const char *name;
    chart::StampFacts facts;
    std::vector<Text> rows;
};

void PrintTo(const StampRow &row, std::ostream *out)
{
    *out << row.name;
}

// 2027-01-04 09:42:00 UTC, and a minute.
constexpr std::int64_t kAt = 1'799'055'720'000'000, kMinute = 60'000'000, kHour = 60 * kMinute;

chart::StampFacts Facts(std::int64_t from, int fromOffset, std::int64_t to, int toOffset)
{
    chart::StampFacts f;
    f.host = u"server.example";
    f.address = u"192.0.2.7";
    f.fromUtcUs = from;
    f.fromOffsetMinutes = fromOffset;
    f.toUtcUs = to;
    f.toOffsetMinutes = toOffset;
    f.probe = u"9 bytes every 750 ms, time-out 255 ms, TTL 64";
    f.sent = 800;
    f.lost = 3;
    f.minMs = 0.042;
    f.avgMs = 0.771;
    f.maxMs = 1.5;
    return f;
}

class Stamp : public ::testing::TestWithParam<StampRow>
{
};

TEST_P(Stamp, SaysWhatThePictureShows)
{
    EXPECT_EQ(chart::StampRows(GetParam().facts), GetParam().rows);
}

const Text kHost = u"Host: server.example", kAddress = u"Address: 192.0.2.7",
           kProbe = u"Probe: 9 bytes every 750 ms, time-out 255 ms, TTL 64",
           kFigures = u"Sent: 800, lost: 3 (0.4%), min/avg/max: 0.042/0.771/1.5 ms";

chart::StampFacts NothingAnswered()
{
    chart::StampFacts f = Facts(kAt, 0, kAt + kMinute, 0);
    f.sent = 4;
    f.lost = 4;
    f.minMs = f.avgMs = f.maxMs = std::nullopt;
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    ChartPicture, Stamp,
    ::testing::Values(
        StampRow{"ten minutes at one offset",
                 Facts(kAt, 60, kAt + 10 * kMinute, 60),
                 {kHost, kAddress, u"Span: 2027-01-04 10:42:00 \u2013 10:52:00 UTC+01:00", kProbe,
                  kFigures}},
        StampRow{"west of UTC, by half an hour",
                 Facts(kAt + 13 * kHour, -210, kAt + 13 * kHour + 90 * kMinute, -210),
                 {kHost, kAddress, u"Span: 2027-01-04 19:12:00 \u2013 20:42:00 UTC-03:30", kProbe,
                  kFigures}},
        StampRow{"across midnight",
                 Facts(kAt + 13 * kHour, 0, kAt + 15 * kHour, 0),
                 {kHost, kAddress,
                  u"Span: 2027-01-04 22:42:00 \u2013 2027-01-05 00:42:00 UTC+00:00", kProbe,
                  kFigures}},
        StampRow{"across a change of the offset",
                 Facts(kAt, 60, kAt + kHour, 120),
                 {kHost, kAddress, u"Span: 2027-01-04 10:42:00 UTC+01:00 \u2013 12:42:00 UTC+02:00",
                  kProbe, kFigures}},
        StampRow{"nothing answered",
                 NothingAnswered(),
                 {kHost, kAddress, u"Span: 2027-01-04 09:42:00 \u2013 09:43:00 UTC+00:00", kProbe,
                  u"Sent: 4, lost: 4 (100%), min/avg/max: \u2013/\u2013/\u2013"}}));

// The dialog as a user answers it, the file service in memory and the clipboard a recorder.
class FakeSaveDialog final : public toolkit::SaveDialogService
{
public:
    std::optional<toolkit::SaveAnswer> Ask(const toolkit::Form *,
                                           const toolkit::SaveRequest &request) override
    {
        requests.push_back(request);
        return std::exchange(answer, std::nullopt);
    }
    std::optional<toolkit::SaveAnswer> answer;
    std::vector<toolkit::SaveRequest> requests;
};

class FakeSaveFile final : public win32::SaveFileApi
{
public:
    bool Save(const Text &path, const std::string &bytes, Text &reason) override
    {
        paths.push_back(path);
        if (!failure.empty()) {
            reason = failure;
            return false;
        }
        files.push_back(bytes);
        return true;
    }
    Text failure;
    std::vector<Text> paths;
    std::vector<std::string> files;
};

class FakeClipboard final : public toolkit::ClipboardService
{
public:
    bool PutPicture(const toolkit::Form &owner, const toolkit::Bitmap &picture) override
    {
        owners.push_back(&owner);
        pictures.push_back(picture);
        return !refuse;
    }
    bool refuse = false;
    std::vector<const toolkit::Form *> owners;
    std::vector<toolkit::Bitmap> pictures;
};

using InstalledDialog =
    fakes::Installed<toolkit::SaveDialogService, toolkit::InstallSaveDialogService>;
using InstalledSaveFile = fakes::Installed<win32::SaveFileApi, win32::InstallSaveFileApi>;
using InstalledClipboard =
    fakes::Installed<toolkit::ClipboardService, toolkit::InstallClipboardService>;

class WindowPicture : public fakes::SharedWindowFixture
{
protected:
    void SetUp() override
    {
        SharedWindowFixture::SetUp();
        clock = {};
        dialog = {};
        file = {};
        clipboard = {};
        installedDialog_ = std::make_unique<InstalledDialog>(dialog);
        installedFile_ = std::make_unique<InstalledSaveFile>(file);
        installedClipboard_ = std::make_unique<InstalledClipboard>(clipboard);
    }
    void TearDown() override
    {
        installedClipboard_.reset();
        installedFile_.reset();
        installedDialog_.reset();
        SharedWindowFixture::TearDown();
    }

    // The Details window open over a session of answers and losses, 30 s apart; the focus in
    // the main window's host box, so that the chart shows neither its frame nor its cursor.
    frmDetails &Opened()
    {
        frmPing &f = Shown();
        clock.stepUs = 30'000'000;
        f.Record.SetClock(clock);
        f.Command1_Click();
        for (const auto &[status, ms] : std::vector<std::pair<int, int>>{
                 {0, 5}, {0, 12}, {kTimedOut, 0}, {0, 7}, {0, 40}, {kTimedOut, 0}, {0, 9}})
            Tick(Reply(status, ms));
        f.ShowDetails();
        drive::ProcessEvents();
        return *f.Details;
    }

    // What the picture must be: the chart as the screen shows it on top, the stamp's rows
    // under it, and the picture's size the chart's and the stamp's.
    void ExpectTheChart(frmDetails &d, const toolkit::Bitmap &picture)
    {
        const toolkit::Bitmap shown = drive::Grab(d.chart);
        ASSERT_GT(shown.width, 0);
        // In device pixels, as the screen shows it (QT_SCALE_FACTOR=2 doubles both).
        const int ratio = shown.width / d.chart.PixelWidth();
        EXPECT_EQ(picture.width, shown.width);
        EXPECT_EQ(picture.height,
                  ratio * chart::StampedHeight(d.chart.PixelHeight(), d.StampRows().size(),
                                               d.chart.TextHeight()));
        EXPECT_EQ(Difference(Top(picture, shown.height), shown), "");
        // The stamp is written: some pixel of the band under the chart is dark.
        bool written = false;
        for (int y = shown.height + 1; y < picture.height && !written; ++y)
            for (int x = 0; x < picture.width && !written; ++x)
                written = (picture.At(x, y) & 0xFF) < 0x60;
        EXPECT_TRUE(written);
    }

    fakes::ManualClock clock;
    FakeSaveDialog dialog;
    FakeSaveFile file;
    FakeClipboard clipboard;

private:
    std::unique_ptr<InstalledDialog> installedDialog_;
    std::unique_ptr<InstalledSaveFile> installedFile_;
    std::unique_ptr<InstalledClipboard> installedClipboard_;
};

struct HowRow {
    const char *name;
    std::function<void(frmDetails &)> ask;
};

void PrintTo(const HowRow &row, std::ostream *out)
{
    *out << row.name;
}

class SaveChart : public WindowPicture, public ::testing::WithParamInterface<HowRow>
{
};

// From the chart's menu or its key: the dialog asks for a PNG named for the host, and the file
// written is the chart as shown with its stamp; a name without an extension gets ".png".
TEST_P(SaveChart, WritesThePictureAsShown)
{
    frmDetails &d = Opened();
    dialog.answer = toolkit::SaveAnswer{u"/data/evidence", 0};
    GetParam().ask(d);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.requests[0].title, u"Save Chart As");
    EXPECT_EQ(dialog.requests[0].fileName, u"localhost.png");
    ASSERT_EQ(dialog.requests[0].types.size(), 1u);
    EXPECT_EQ(dialog.requests[0].types[0].extension, u"png");
    EXPECT_EQ(file.paths, std::vector<Text>{u"/data/evidence.png"});
    ASSERT_EQ(file.files.size(), 1u);
    const pngread::Read read = pngread::Png(file.files[0]);
    ASSERT_EQ(read.error, "");
    ExpectTheChart(d, read.picture);
    EXPECT_TRUE(boxes.boxes.empty());
    // The next dialog starts where this one saved.
    GetParam().ask(d);
    ASSERT_EQ(dialog.requests.size(), 2u);
    EXPECT_EQ(dialog.requests[1].folder, u"/data");
}

INSTANTIATE_TEST_SUITE_P(ChartPicture, SaveChart,
                         ::testing::Values(HowRow{"from the chart's menu",
                                                  [](frmDetails &d) {
                                                      ASSERT_TRUE(drive::ChooseMenuItem(
                                                          d.chart, frmDetails::kSaveChartItem));
                                                  }},
                                           HowRow{"with Ctrl+Shift+S", [](frmDetails &d) {
                                                      drive::PressKey(d.form,
                                                                      frmDetails::kSaveChartKey);
                                                  }}));

class CopyChart : public WindowPicture, public ::testing::WithParamInterface<HowRow>
{
};

// From the chart's menu or its key: the same picture goes on the clipboard, for the window.
TEST_P(CopyChart, PutsThePictureOnTheClipboard)
{
    frmDetails &d = Opened();
    GetParam().ask(d);
    ASSERT_EQ(clipboard.pictures.size(), 1u);
    EXPECT_EQ(clipboard.owners[0], &d.form);
    ExpectTheChart(d, clipboard.pictures[0]);
    EXPECT_EQ(Difference(clipboard.pictures[0], d.ChartPicture()), "");
    EXPECT_TRUE(dialog.requests.empty());
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(ChartPicture, CopyChart,
                         ::testing::Values(HowRow{"from the chart's menu",
                                                  [](frmDetails &d) {
                                                      ASSERT_TRUE(drive::ChooseMenuItem(
                                                          d.chart, frmDetails::kCopyChartItem));
                                                  }},
                                           HowRow{"with Ctrl+Shift+P", [](frmDetails &d) {
                                                      drive::PressKey(d.form,
                                                                      frmDetails::kCopyChartKey);
                                                  }}));

// The chart's menu shows both items with their keys, which no other part of the window takes.
TEST_F(WindowPicture, MenuShowsTheItemsWithTheirKeys)
{
    frmDetails &d = Opened();
    EXPECT_EQ(drive::MenuCaptions(d.chart),
              (std::vector<Text>{Text(frmDetails::kSaveChartItem) + u"\tCtrl+Shift+S",
                                 Text(frmDetails::kCopyChartItem) + u"\tCtrl+Shift+P"}));
    // Ctrl+S and Ctrl+Shift+C, the main window's, do neither here.
    drive::PressKey(d.form, toolkit::Key::CtrlS);
    EXPECT_TRUE(dialog.requests.empty());
    EXPECT_TRUE(clipboard.pictures.empty());
}

// The figure of that name as the window shows it.
Text Figure(const frmDetails &d, const Text &name)
{
    const auto &names = frmDetails::FigureNames();
    const auto at = std::find(names.begin(), names.end(), name);
    return at == names.end() ? Text(u"(none)")
                             : d.figures[std::size_t(at - names.begin())]->value.Caption();
}

// The stamp reads the window's session: its host, its address, the span the axis shows, the
// probe as the window's Probe line says it, and the figures of the echoes in view.
TEST_F(WindowPicture, StampReadsTheSession)
{
    frmDetails &d = Opened();
    const std::vector<Text> rows = d.StampRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], u"Host: localhost");
    EXPECT_EQ(rows[1], u"Address: 10.1.2.3");
    EXPECT_TRUE(rows[2].StartsWith(u"Span: 2025-12-2")) << rows[2].ToUtf8();
    EXPECT_EQ(rows[3], u"Probe: " + Figure(d, u"Probe:"));
    EXPECT_TRUE(rows[3].StartsWith(u"Probe: 9 bytes every 750 ms, time-out 255 ms, "));
    EXPECT_EQ(rows[4], u"Sent: 7, lost: 2 (28.6%), min/avg/max: 5/14.6/40 ms");
}

// A file that cannot be written is told in one box titled "Ping" with the system's reason, as
// Save As tells it, and the dialog comes again where it failed, with the name that failed.
TEST_F(WindowPicture, FailureToldInABox)
{
    struct Row {
        const char *name;
        Text reason;
    };
    for (const Row &row : std::vector<Row>{{"a read-only folder", u"Permission denied"},
                                           {"Windows' words", u"Access is denied"},
                                           {"a read-only file system", u"Read-only file system"}}) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        frmDetails &d = Opened();
        dialog.answer = toolkit::SaveAnswer{u"/locked/chart.png", 0};
        file.failure = row.reason;
        drive::PressKey(d.form, frmDetails::kSaveChartKey);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, u"Ping");
        EXPECT_EQ(boxes.boxes[0].style, toolkit::vbExclamation);
        EXPECT_EQ(boxes.boxes[0].prompt, u"The chart could not be saved as /locked/chart.png: " +
                                             row.reason + u". Nothing was written.");
        ASSERT_EQ(dialog.requests.size(), 2u);
        EXPECT_EQ(dialog.requests[1].folder, u"/locked");
        EXPECT_EQ(dialog.requests[1].fileName, u"chart.png");
        EXPECT_TRUE(file.files.empty());
        EXPECT_TRUE(d.IsOpen());
    }
}

// Through the real file service: a folder that is not there is refused with the system's words.
TEST_F(WindowPicture, RealFailureToldWithTheSystemsReason)
{
    win32::SaveFileApi *fake = win32::InstallSaveFileApi(nullptr);
    frmDetails &d = Opened();
    const Text path = u"no-such-folder-of-png30/chart.png";
    dialog.answer = toolkit::SaveAnswer{path, 0};
    drive::PressKey(d.form, frmDetails::kSaveChartKey);
    win32::InstallSaveFileApi(fake);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].prompt.StartsWith(
        (u"The chart could not be saved as " + path + u": ").View()))
        << boxes.boxes[0].prompt.ToUtf8();
    EXPECT_GT(boxes.boxes[0].prompt.size(),
              (u"The chart could not be saved as " + path + u": . Nothing was written.").size());
}

// A clipboard that another program holds is told, and nothing else changes.
TEST_F(WindowPicture, ClipboardRefusalToldInABox)
{
    frmDetails &d = Opened();
    clipboard.refuse = true;
    drive::PressKey(d.form, frmDetails::kCopyChartKey);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].prompt,
              u"The chart could not be put on the clipboard: another program holds it.");
    EXPECT_TRUE(d.IsOpen());
}

} // namespace
