// The Details window's chart handed on as a picture: its menu items and keys, the stamp read
// from the window's session, Save Chart As and Copy Chart. Built for size: it runs once a save.
#include "ui/frmDetails.h"

#include "platform/toolkit/listtext.h"
#include "platform/toolkit/picture.h"
#include "platform/toolkit/savedialog.h"
#include "session/ProbeText.h"
#include "session/SessionSave.h"
#include "ui/ChartPicture.h"

using qp::Text;

void frmDetails::AddPictureItems()
{
    chart.AddMenuItem(
        kSaveChartItem, [this] { SaveChartAs(); }, kSaveChartKey);
    chart.AddMenuItem(
        kCopyChartItem, [this] { CopyChart(); }, kCopyChartKey);
    form.AddShortcut(kSaveChartKey, [this] { SaveChartAs(); });
    form.AddShortcut(kCopyChartKey, [this] { CopyChart(); });
}

std::vector<Text> frmDetails::StampRows() const
{
    const chart::View &v = layout_.Current();
    chart::StampFacts facts;
    facts.host = host_ ? host_() : Text();
    facts.address = record_.Address();
    facts.fromUtcUs = v.fromSteadyUs + v.utcMinusSteadyUs;
    facts.toUtcUs = v.toSteadyUs + v.utcMinusSteadyUs;
    facts.fromOffsetMinutes = toolkit::LocalTimeAt(facts.fromUtcUs / 1000).offsetMinutes;
    facts.toOffsetMinutes = toolkit::LocalTimeAt(facts.toUtcUs / 1000).offsetMinutes;
    facts.probe = Text::FromUtf8(ProbeText(record_.AskedProbe())); // as the Probe line says it
    if (v.end > v.first && v.end <= pyramid_.size()) {
        const chart::Summary s = pyramid_.Over(record_, v.first, v.end);
        facts.sent = v.end - v.first;
        facts.lost = s.lost;
        if (s.answered > 0) {
            facts.minMs = s.minUs / 1000.0;
            facts.maxMs = s.maxUs / 1000.0;
            facts.avgMs = double(s.sumUs) / double(s.answered) / 1000.0;
        }
    }
    return chart::StampRows(facts);
}

toolkit::Bitmap frmDetails::ChartPicture() const
{
    // The view as shown, drawn again without what only the keyboard's user needs.
    const chart::View &v = layout_.Current();
    chart::Request request;
    request.width = chart.PixelWidth();
    request.height = chart.PixelHeight();
    request.textHeight = chart.TextHeight();
    const toolkit::Drawing drawing = chart::Draw(v, record_, request, {});
    const std::vector<Text> rows = StampRows();
    const int textHeight = chart.TextHeight();
    return chart.Render(chart::Stamped(drawing, request.width, request.height, rows, textHeight),
                        request.width,
                        chart::StampedHeight(request.height, rows.size(), textHeight));
}

void frmDetails::SaveChartAs()
{
    // The picture of the moment it was asked for, whatever the ticks draw meanwhile.
    const toolkit::Bitmap picture = ChartPicture();
    // The name Save As offers, the picture's extension for the session's.
    const Text session = SessionSave::OfferedName(host_ ? host_() : Text());
    Text offered = session.Mid(0, session.size() - 4);
    offered += u".png";
    toolkit::SaveRequest request{
        u"Save Chart As", offered, {{u"PNG image", u"png"}}, 0, chartFolder_};
    // As Save As: after a failure the dialog comes again, where it was, with the name that
    // failed.
    for (;;) {
        const std::optional<toolkit::SaveAnswer> answer = toolkit::AskSavePath(form, request);
        if (!answer)
            return;
        Text path = answer->path;
        request.fileName = SessionSave::NameOf(path);
        if (request.fileName.View().find(u'.') == std::u16string_view::npos) {
            path += u".png";
            request.fileName += u".png";
        }
        chartFolder_ = request.folder = SessionSave::FolderOf(path);
        Text reason;
        if (win32::SaveWholeFile(path, toolkit::EncodePng(picture), reason))
            return;
        Text message = u"The chart could not be saved as ";
        message += path;
        message += u": ";
        message += reason;
        message += u". Nothing was written.";
        toolkit::MsgBox(message, toolkit::vbExclamation);
    }
}

void frmDetails::CopyChart()
{
    if (!toolkit::CopyPicture(form, ChartPicture()))
        toolkit::MsgBox(u"The chart could not be put on the clipboard: another program holds it.",
                        toolkit::vbExclamation);
}
