// The toolkit's message-box seam: a box carries the application's title, the installed service
// shows it, and putting the service back restores the one before.
#include "platform/toolkit/msgbox.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Shown {
    std::u16string prompt;
    int style;
    std::u16string title;
};

class Recorder final : public toolkit::MessageBoxService
{
public:
    void Show(const qp::Text &prompt, int style, const qp::Text &title) override
    {
        boxes.push_back({prompt.Units(), style, title.Units()});
    }
    std::vector<Shown> boxes;
};

TEST(MsgBox, CarriesTheApplicationTitle)
{
    Recorder recorder;
    toolkit::MessageBoxService *before = toolkit::InstallMessageBoxService(&recorder);
    toolkit::SetApplicationTitle(u"Ping");
    toolkit::MsgBox(u"Socket error occurred in Cleanup.");
    toolkit::MsgBox(u"Careful.", toolkit::vbExclamation);
    toolkit::SetApplicationTitle(u"Other");
    toolkit::MsgBox(u"Third.");
    EXPECT_EQ(toolkit::InstallMessageBoxService(before), &recorder);
    ASSERT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.boxes[0].prompt, u"Socket error occurred in Cleanup.");
    EXPECT_EQ(recorder.boxes[0].style, toolkit::vbOKOnly);
    EXPECT_EQ(recorder.boxes[0].title, u"Ping");
    EXPECT_EQ(recorder.boxes[1].style, toolkit::vbExclamation);
    EXPECT_EQ(recorder.boxes[2].title, u"Other");
    EXPECT_EQ(toolkit::ApplicationTitle(), u"Other");
}

TEST(MsgBox, NullPutsTheFallbackBack)
{
    Recorder first;
    toolkit::MessageBoxService *fallback = toolkit::InstallMessageBoxService(&first);
    EXPECT_EQ(toolkit::InstallMessageBoxService(nullptr), &first);
    // The fallback writes to standard error; it is what a null install gives back.
    EXPECT_EQ(toolkit::InstallMessageBoxService(nullptr), fallback);
    testing::internal::CaptureStderr();
    toolkit::SetApplicationTitle(u"Ping");
    toolkit::MsgBox(u"Gr\u00F6\u00DFe", toolkit::vbExclamation);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Ping (!): Gr\xC3\xB6\xC3\x9F"
                                                      "e\n");
    EXPECT_TRUE(first.boxes.empty());
}

} // namespace
