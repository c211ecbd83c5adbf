// The History box: the strip and the plot drawn with the toolkit's graphics context, scaled to
// the box, in the theme's colours; the words beside them in a read-only text.
#include "platform/wx/WxHistoryBox.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/graphics.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/wx/WxDialog.h"
#include "platform/wx/WxText.h"

namespace platform::wx {

namespace {

// The colours of the tones, dark enough on a light background and light enough on a dark one;
// the shapes tell the tones apart without them.
wxColour ToneColour(RowTone tone) {
    switch (tone) {
        case RowTone::Good:
            return {0x3C, 0x9A, 0x40};
        case RowTone::Bad:
            return {0xD3, 0x3A, 0x3A};
        case RowTone::Unreachable:
            return {0xD0, 0x80, 0x10};
        case RowTone::None:
            break;
    }
    return {0x80, 0x80, 0x80};
}

/// A round step above `value` for the top of the time axis: 1, 2 or 5 times a power of ten.
double NiceTop(double value) {
    if (!(value > 0))
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (value <= step * power)
            return step * power;
    return 10 * power;
}

wxString SecondsLabel(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text,
                  seconds < 1    ? "%.2f"
                  : seconds < 10 ? "%.1f"
                                 : "%.0f",
                  seconds);
    return text;
}

/// The strip of the last runs and, below it, the plot of the page's time.
class HistoryPicture : public wxWindow {
public:
    HistoryPicture(wxWindow* parent, const HistoryChart& chart) : m_chart(chart) {
        SetBackgroundStyle(wxBG_STYLE_PAINT);  // before the window is made
        Create(parent, wxID_ANY);
        SetMinSize(FromDIP(wxSize(520, 250)));
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
        Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
            Refresh();
            event.Skip();
        });
    }

private:
    void Paint() {
        wxAutoBufferedPaintDC dc(this);
        dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
        dc.Clear();
        std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
        if (!gc)
            return;
        const wxColour ink = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
        gc->SetFont(GetFont(), ink);
        const wxSize size = GetClientSize();
        if (m_chart.runs.empty()) {
            gc->DrawText(ToWx(m_chart.emptyText), FromDIP(8), FromDIP(8));
            return;
        }
        double textW = 0, textH = 0;
        gc->GetTextExtent("0.00", &textW, &textH);
        const double margin = FromDIP(8);
        const double left = margin + textW + FromDIP(24);  // room for the tick labels
        const double right = size.x - margin;
        const auto count = static_cast<double>(m_chart.runs.size());
        const double slot = (right - left) / count;
        const double cell = std::min(slot * 0.7, static_cast<double>(FromDIP(14)));

        // The strip: one shape per run, each in its slot.
        const double stripY = margin;
        for (std::size_t i = 0; i < m_chart.runs.size(); ++i)
            DrawShape(*gc, m_chart.runs[i].tone, left + slot * (static_cast<double>(i) + 0.5),
                      stripY + cell / 2, cell);

        // The plot's frame: time upwards from 0 to a round top, runs from left to right.
        const double top = stripY + cell + margin * 2 + textH;
        const double bottom = size.y - margin - textH * 2 - FromDIP(6);
        if (bottom - top < FromDIP(30))
            return;
        double most = 0;
        for (const HistoryChart::Run& run : m_chart.runs)
            most = std::max(most, run.seconds);
        const double ceiling = NiceTop(most);
        const auto yOf = [&](double seconds) {
            return bottom - (bottom - top) * seconds / ceiling;
        };
        const auto xOf = [&](std::size_t i) {
            return left + slot * (static_cast<double>(i) + 0.5);
        };

        gc->SetPen(wxPen(ink, FromDIP(1)));
        gc->StrokeLine(left, top, left, bottom);
        gc->StrokeLine(left, bottom, right, bottom);
        wxColour faint = ink;
        faint.Set(ink.Red(), ink.Green(), ink.Blue(), 60);
        for (int t = 0; t <= 4; ++t) {
            const double value = ceiling * t / 4;
            const double y = yOf(value);
            gc->SetPen(wxPen(faint, 1));
            if (t > 0)
                gc->StrokeLine(left, y, right, y);
            gc->SetPen(wxPen(ink, FromDIP(1)));
            gc->StrokeLine(left - FromDIP(4), y, left, y);
            double w = 0, h = 0;
            const wxString label = SecondsLabel(value);
            gc->GetTextExtent(label, &w, &h);
            gc->DrawText(label, left - FromDIP(6) - w, y - h / 2);
        }
        gc->DrawText(ToWx(m_chart.timeAxis), margin, top - textH - FromDIP(4));
        // Run numbers under the first, the last and a few between.
        const std::size_t every = std::max<std::size_t>(1, m_chart.runs.size() / 6);
        for (std::size_t i = 0; i < m_chart.runs.size(); ++i) {
            if (i % every != 0 && i + 1 != m_chart.runs.size())
                continue;
            double w = 0, h = 0;
            const wxString label = wxString::Format("%zu", i + 1);
            gc->GetTextExtent(label, &w, &h);
            gc->StrokeLine(xOf(i), bottom, xOf(i), bottom + FromDIP(4));
            gc->DrawText(label, xOf(i) - w / 2, bottom + FromDIP(5));
        }
        double w = 0, h = 0;
        gc->GetTextExtent(ToWx(m_chart.runsAxis), &w, &h);
        gc->DrawText(ToWx(m_chart.runsAxis), left + (right - left - w) / 2, size.y - margin - h);

        // The times joined run to run; a page not downloaded breaks the line and shows as a
        // hollow circle on the axis.
        const wxColour line = wxSystemSettings::GetColour(wxSYS_COLOUR_HOTLIGHT);
        gc->SetPen(wxPen(line, FromDIP(2)));
        wxGraphicsPath path = gc->CreatePath();
        bool drawing = false;
        for (std::size_t i = 0; i < m_chart.runs.size(); ++i) {
            const double seconds = m_chart.runs[i].seconds;
            if (seconds < 0) {
                drawing = false;
                continue;
            }
            if (drawing)
                path.AddLineToPoint(xOf(i), yOf(seconds));
            else
                path.MoveToPoint(xOf(i), yOf(seconds));
            drawing = true;
        }
        gc->StrokePath(path);
        const double dot = FromDIP(6);
        for (std::size_t i = 0; i < m_chart.runs.size(); ++i) {
            const HistoryChart::Run& run = m_chart.runs[i];
            DrawShape(*gc, run.tone, xOf(i), run.seconds < 0 ? bottom : yOf(run.seconds), dot);
        }
    }

    /// OK: a filled square; not OK: a cross; not downloaded: a hollow circle.
    void DrawShape(wxGraphicsContext& gc, RowTone tone, double x, double y, double size) {
        const wxColour colour = ToneColour(tone);
        const double half = size / 2;
        switch (tone) {
            case RowTone::Good:
                gc.SetPen(*wxTRANSPARENT_PEN);
                gc.SetBrush(wxBrush(colour));
                gc.DrawRectangle(x - half, y - half, size, size);
                break;
            case RowTone::Bad:
                gc.SetPen(wxPen(colour, std::max(2, static_cast<int>(std::lround(size / 5)))));
                gc.StrokeLine(x - half, y - half, x + half, y + half);
                gc.StrokeLine(x - half, y + half, x + half, y - half);
                break;
            case RowTone::Unreachable:
            case RowTone::None:
                gc.SetPen(wxPen(colour, std::max(2, static_cast<int>(std::lround(size / 6)))));
                gc.SetBrush(*wxTRANSPARENT_BRUSH);
                gc.DrawEllipse(x - half, y - half, size, size);
                break;
        }
    }

    HistoryChart m_chart;
};

}  // namespace

HistoryBox::HistoryBox(wxWindow* parent, const HistoryChart& chart)
    : wxDialog(parent, wxID_ANY, ToWx(chart.caption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_text = new wxTextCtrl(this, wxID_ANY, ToWx(chart.summary), wxDefaultPosition, wxDefaultSize,
                            wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP);
    m_text->SetMinSize(ConvertDialogToPixels(wxSize(260, 56)));
    sizer->Add(m_text, 0, wxEXPAND | wxALL, 8);
    auto* picture = new HistoryPicture(this, chart);
    // The picture says nothing the text does not; its name tells a screen reader so.
    picture->SetName(ToWx(chart.summary));
    picture->SetToolTip(ToWx(chart.summary));
    sizer->Add(picture, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);
    auto* close = new wxButton(this, wxID_CLOSE);
    close->SetDefault();
    sizer->Add(close, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizerAndFit(sizer);
    SetEscapeId(wxID_CLOSE);
    SetAffirmativeId(wxID_CLOSE);
    m_text->SetFocus();
    CentreOnParent();
}

wxString HistoryBox::Text() const {
    return m_text->GetValue();
}

void WxDialog::ShowHistory(const HistoryChart& chart) {
    HistoryBox box(this, chart);
    m_choiceBox = &box;  // closed as a box of choices is when the session ends
    box.ShowModal();
    m_choiceBox = nullptr;
}

}  // namespace platform::wx
