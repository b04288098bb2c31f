// What a caption's access-key marks mean, the same whichever backend draws it.
#include "platform/toolkit/toolkit.h"

namespace toolkit {

Text KeyText(Key key)
{
    if (key == Key::CtrlS)
        return u"Ctrl+S";
    if (key == Key::CtrlShiftS)
        return u"Ctrl+Shift+S";
    if (key == Key::CtrlShiftP)
        return u"Ctrl+Shift+P";
    // Counts on the order of Key's values: PageUp and the three after it index this table, so a
    // key added past them needs an entry here. The Ctrl keys are answered above and cannot reach
    // it.
    if (key >= Key::PageUp) {
        static const char16_t *const kChartKeys[] = {u"PgUp", u"PgDn", u"+", u"-"};
        return kChartKeys[int(key) - int(Key::PageUp)];
    }
    if (key >= Key::F1 && key <= Key::F12)
        return u"F" + Text::Number(int(key) - int(Key::F1) + 1);
    static const char16_t *const kOthers[] = {u"Esc", u"Left", u"Right", u"Home", u"End"};
    // What is left must be Left, Right, Home or End, in that order: Home is two past Left, so
    // index 3.
    return key == Key::Escape ? Text(kOthers[0]) : Text(kOthers[int(key) - int(Key::Left) + 1]);
}

Text Label::Caption() const
{
    return caption_;
}

bool Label::HasAccessKey() const
{
    // Stops one short of the end, so a closing "&" with nothing after it marks no key.
    for (std::size_t i = 0; i + 1 < caption_.size(); ++i) {
        if (caption_[i] != u'&')
            continue;
        if (caption_[i + 1] != u'&')
            return true;
        ++i; // "&&" is a plain "&"
    }
    return false;
}

Text Label::ShownText() const
{
    Text shown;
    for (std::size_t i = 0; i < caption_.size(); ++i) {
        if (caption_[i] == u'&' && i + 1 < caption_.size())
            ++i; // "&&" is one "&"; "&x" is an underlined x
        shown += caption_[i];
    }
    return shown;
}

} // namespace toolkit
