// The list's context menu with items of the program's own after the list's: the item chosen
// runs its handler and no other, a check item shows what it answers each time the menu opens,
// and the list's own items still work beside them; in the program's menu every item has an
// access key of its own, and the window's keys are shown beside their items. Driven as a user
// opens the menu and chooses.
#include "tests/support/drive.h"
#include "tests/support/shared.h"
#include "tests/support/window_shared.h"

#include <algorithm>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using toolkit::Form;
using toolkit::ListBox;

constexpr toolkit::Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

class ListMenu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CallLog().clear();
        installed = std::make_unique<fakes::InstalledBoxes>(boxes);
        form = std::make_unique<Form>(Form::Settings{u"Menu", 6000, 4000, kWhite, {}});
        list = std::make_unique<ListBox>(*form, toolkit::Twips{120, 120, 5000, 3000},
                                         ListBox::Settings{kBlack, kWhite});
        list->AddItem(u"Reply from 127.0.0.1\t0 ms\t[ ip success ]");
        drive::Show(*form);
    }
    void TearDown() override
    {
        list.reset();
        form.reset();
        installed.reset();
    }
    static std::vector<std::string> &CallLog() { return fakes::CallLog(); }

    fakes::MessageRecorder boxes;
    std::unique_ptr<fakes::InstalledBoxes> installed;
    std::unique_ptr<Form> form;
    std::unique_ptr<ListBox> list;
};

struct ChoiceRow {
    const char *name;
    const char16_t *chosen;
    bool found;
    std::vector<std::string> ran;
};

void PrintTo(const ChoiceRow &row, std::ostream *out)
{
    *out << row.name;
}

class ListMenuChoice : public ListMenu, public ::testing::WithParamInterface<ChoiceRow>
{
};

TEST_P(ListMenuChoice, RunsTheChosenItemAlone)
{
    for (const char16_t *caption : {u"&Details\u2026", u"&Save As\u2026", u"Lo&g"})
        list->AddMenuItem(caption, [caption] {
            fakes::CallLog().push_back("chose " + qp::Text(caption).ToUtf8());
        });
    EXPECT_EQ(drive::ChooseMenuItem(*list, GetParam().chosen), GetParam().found);
    EXPECT_EQ(CallLog(), GetParam().ran);
    EXPECT_TRUE(boxes.boxes.empty());
}

// "Copy A&ll" is the list's own: choosing it runs none of the added items.
INSTANTIATE_TEST_SUITE_P(
    ListMenu, ListMenuChoice,
    ::testing::Values(ChoiceRow{"the first added", u"&Details\u2026", true, {"chose &Details…"}},
                      ChoiceRow{"the last added", u"Lo&g", true, {"chose Lo&g"}},
                      ChoiceRow{"the list's own", u"Copy A&ll", true, {}},
                      ChoiceRow{"a caption without its mark", u"Details\u2026", false, {}},
                      ChoiceRow{"no such item", u"&Nothing", false, {}}));

TEST_F(ListMenu, CheckItemShowsItsAnswerEachTimeItOpens)
{
    bool on = false;
    list->AddMenuItem(
        u"&Follow", [&on] { on = !on; }, [&on] { return on; });
    list->AddMenuItem(u"&Plain", [] {});
    EXPECT_FALSE(drive::MenuItemChecked(*list, u"&Follow"));
    ASSERT_TRUE(drive::ChooseMenuItem(*list, u"&Follow"));
    EXPECT_TRUE(on);
    EXPECT_TRUE(drive::MenuItemChecked(*list, u"&Follow"));
    on = false; // changed behind the menu's back: the next opening asks again
    EXPECT_FALSE(drive::MenuItemChecked(*list, u"&Follow"));
    EXPECT_FALSE(drive::MenuItemChecked(*list, u"&Plain"));
}

TEST_F(ListMenu, FailingHandlerIsToldAndTheListGoesOn)
{
    list->AddMenuItem(u"&Broken", [] { throw std::runtime_error("no way"); });
    ASSERT_TRUE(drive::ChooseMenuItem(*list, u"&Broken"));
    ASSERT_EQ(boxes.boxes.size(), std::size_t{1});
    EXPECT_EQ(boxes.boxes[0].prompt, u"Run-time error: no way.");
    EXPECT_EQ(list->ListCount(), 1);
    EXPECT_TRUE(drive::ChooseMenuItem(*list, u"&Broken")); // the menu still opens
}

} // namespace

namespace {

// The program's own menu, as the window builds it.
class ProgramMenu : public fakes::SharedWindowFixture
{
protected:
    // The letter an access-key mark ("&x") names in a caption, lower-cased; 0 when none.
    static char16_t AccessKey(const qp::Text &caption)
    {
        for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
            if (caption[i] != u'&')
                continue;
            if (caption[i + 1] != u'&')
                return caption[i + 1] >= u'A' && caption[i + 1] <= u'Z'
                           ? char16_t(caption[i + 1] - u'A' + u'a')
                           : caption[i + 1];
            ++i;
        }
        return 0;
    }
};

// Each item can be chosen by a key of its own: two items on one key only take turns.
TEST_F(ProgramMenu, EveryItemHasAnAccessKeyOfItsOwn)
{
    frmPing &f = Shown();
    const std::vector<qp::Text> captions = drive::MenuCaptions(f.List1);
    ASSERT_EQ(captions.size(), std::size_t{6});
    std::vector<char16_t> keys;
    for (const qp::Text &caption : captions) {
        const char16_t key = AccessKey(caption);
        EXPECT_NE(key, 0) << caption.ToUtf8() << " has no access key";
        EXPECT_EQ(std::count(keys.begin(), keys.end(), key), 0)
            << caption.ToUtf8() << " shares its access key";
        keys.push_back(key);
    }
}

// The keys that do the same as an item from anywhere in the window are shown beside it.
TEST_F(ProgramMenu, ShowsTheWindowsKeysBesideTheirItems)
{
    frmPing &f = Shown();
    const std::vector<qp::Text> captions = drive::MenuCaptions(f.List1);
    for (const qp::Text &wanted :
         {qp::Text(frmPing::kDetailsItem) + u"\t" + toolkit::KeyText(frmPing::kDetailsKey),
          qp::Text(u"Sa&ve As\u2026\tCtrl+S")})
        EXPECT_NE(std::find(captions.begin(), captions.end(), wanted), captions.end())
            << wanted.ToUtf8();
    EXPECT_EQ(toolkit::KeyText(frmPing::kDetailsKey), u"F2");
    // The item is still chosen by its caption alone.
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, frmPing::kDetailsItem));
    ASSERT_TRUE(f.Details);
    EXPECT_TRUE(f.Details->IsOpen());
}

} // namespace
