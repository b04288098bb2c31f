// What a caption's access-key marks mean, the same whichever backend draws it.
#include "platform/toolkit/toolkit.h"

namespace toolkit {

Text Label::Caption() const
{
    return caption_;
}

bool Label::HasAccessKey() const
{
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
