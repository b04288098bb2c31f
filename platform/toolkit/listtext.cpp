// The copy text and the time text of the list, built once from what each backend gives, and
// the menu items added to the list's own.
#include "platform/toolkit/listtext.h"

#include <cstdlib>

namespace toolkit {
namespace {

// `number` in decimal with leading zeros to `digits`.
Text Padded(int number, std::size_t digits)
{
    Text text = Text::Number(number);
    return text.size() < digits ? Text(digits - text.size(), u'0') + text : text;
}

} // namespace

Text TimeText(std::int64_t ms)
{
    const LocalTime t = LocalTimeAt(ms);
    Text text = Padded(t.year, 4) + u'-' + Padded(t.month, 2) + u'-' + Padded(t.day, 2) + u'T' +
                Padded(t.hour, 2) + u':' + Padded(t.minute, 2) + u':' + Padded(t.second, 2);
    if (t.offsetMinutes == 0)
        return text + u'Z';
    const int away = std::abs(t.offsetMinutes);
    return text + (t.offsetMinutes < 0 ? u'-' : u'+') + Padded(away / 60, 2) + u':' +
           Padded(away % 60, 2);
}

void ListBox::SetCopyFooter(std::function<std::vector<Text>()> footer)
{
    footer_ = std::move(footer);
}

void ListBox::AddMenuItem(const Text &caption, Handler chosen, std::function<bool()> checked,
                          std::optional<Key> key)
{
    menuItems_.push_back({caption, std::move(chosen), std::move(checked), key});
}

void Chart::AddMenuItem(const Text &caption, Handler chosen, std::optional<Key> key)
{
    menuItems_.push_back({caption, std::move(chosen), {}, key});
}

Text ListBox::CopyText(bool all, bool withTimes) const
{
    std::vector<int> chosen;
    if (!all)
        chosen = SelectedLines();
    if (chosen.empty())
        for (int i = 0, count = ListCount(); i < count; ++i)
            chosen.push_back(i);
    Text out;
    for (int i : chosen) {
        if (withTimes)
            out += TimeText(ItemTime(i)) + u'\t';
        out += Item(i) + u'\n';
    }
    if (footer_)
        for (const Text &line : footer_())
            out += line + u'\n';
    return out;
}

} // namespace toolkit
